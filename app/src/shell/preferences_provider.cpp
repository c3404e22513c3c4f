/*
 * Keeps a scope's store behind a provider whose own factory throws. usePreferences overrides that
 * factory, and the readers reach the store through the holder it makes.
 */
#include "shell/preferences_provider.h"

#include <stdexcept>

#include "shell/state/scope_of.h"

namespace orlind::app {

const Provider<PreferencesHolder> preferencesProvider{
    "preferencesProvider", [](ProviderScope&) -> std::unique_ptr<PreferencesHolder> {
      throw std::logic_error("not implemented");
    }};

void usePreferences(ProviderScope& scope, std::shared_ptr<SharedPreferences> store) {
  scope.overrideWith<PreferencesHolder>(preferencesProvider, [store](ProviderScope&) {
    return std::make_unique<PreferencesHolder>(store);
  });
  // Reading at once makes the holder now; itemPreferences makes none and would otherwise find
  // null.
  scope.read(preferencesProvider);
}

std::shared_ptr<SharedPreferences> preferencesOf(ProviderScope& scope) {
  return scope.read(preferencesProvider).store();
}

std::shared_ptr<SharedPreferences> preferencesIfSet(ProviderScope& scope) {
  // An unset store shows as the default factory's logic_error; exceptions of other types pass
  // through.
  try {
    return preferencesOf(scope);
  } catch (const std::logic_error&) {
    return nullptr;
  }
}

std::shared_ptr<SharedPreferences> itemPreferences(const QObject* item) {
  const PreferencesHolder* holder = holderOf(item, preferencesProvider);
  return holder ? holder->store() : nullptr;
}

}  // namespace orlind::app
