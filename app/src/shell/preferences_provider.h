#pragma once

// The opened preference store as a holder of the scope. The start sequence (or a
// test fixture) sets it with usePreferences before the first screen is built; each
// scope has its own, so two scopes never share a store by accident. Reading it before
// it was set fails loudly with std::logic_error("not implemented").

#include <QObject>
#include <memory>

#include "shell/shared_preferences.h"
#include "shell/state/provider.h"

namespace orlind::app {

class PreferencesHolder : public QObject {
  Q_OBJECT
 public:
  explicit PreferencesHolder(std::shared_ptr<SharedPreferences> store, QObject* parent = nullptr)
      : QObject(parent), _store(std::move(store)) {}
  const std::shared_ptr<SharedPreferences>& store() const { return _store; }

 private:
  std::shared_ptr<SharedPreferences> _store;
};

// No factory of its own: only usePreferences gives it one.
extern const Provider<PreferencesHolder> preferencesProvider;

// Makes `store` the preferences of `scope`, at once, so QML items find it with holderOf.
void usePreferences(ProviderScope& scope, std::shared_ptr<SharedPreferences> store);

// The store of `scope`; throws std::logic_error("not implemented") before usePreferences.
std::shared_ptr<SharedPreferences> preferencesOf(ProviderScope& scope);

// The same, or null before usePreferences: for the services that run without a store.
std::shared_ptr<SharedPreferences> preferencesIfSet(ProviderScope& scope);

// The store of the scope exposed to the engine of `item`, an object QML made; null
// outside QML or before usePreferences. Never makes a holder (see holderOf).
std::shared_ptr<SharedPreferences> itemPreferences(const QObject* item);

}  // namespace orlind::app
