/*
 * Keeps one on/off preference in memory and in the store, and builds the two declared flags, each
 * over the scope's preferences under its own key.
 */
#include "core/preference_flags.h"

#include "core/preferences_provider.h"
#include "core/shared_preferences.h"

namespace orlind::app {

PreferenceFlag::PreferenceFlag(std::shared_ptr<SharedPreferences> prefs, QString key, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)), _key(std::move(key)) {
  _value = _prefs && _prefs->getBool(_key).value_or(false);
}

void PreferenceFlag::set(bool on) {
  // Written even when nothing changed, so a flag never stored before gets an explicit false;
  // without preferences the change lives in memory only.
  if (_prefs) _prefs->setBool(_key, on);
  if (on == _value) return;
  _value = on;
  emit valueChanged();
}

const Provider<PreferenceFlag> developerModeProvider{"developerModeProvider", [](ProviderScope& s) {
  return std::make_unique<PreferenceFlag>(preferencesOf(s), QStringLiteral("developer_mode"));
}};

const Provider<PreferenceFlag> netProbeEnabledProvider{"netProbeEnabledProvider", [](ProviderScope& s) {
  return std::make_unique<PreferenceFlag>(preferencesOf(s), QStringLiteral("net_probe_enabled"));
}};

}  // namespace orlind::app
