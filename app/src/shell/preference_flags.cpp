/*
 * Builds both flags alike, from the scope's store and a preference key. preferencesOf throws while
 * no store is set, so usePreferences has to come before either factory runs.
 */
#include "shell/preference_flags.h"

#include "shell/preferences_provider.h"

namespace orlind::app {

const Provider<PendingFlagNotifier> developerModeProvider{
    "developerModeProvider", [](ProviderScope& s) {
      return std::make_unique<PendingFlagNotifier>(preferencesOf(s),
                                                   QStringLiteral("developer_mode"));
    }};

const Provider<PendingFlagNotifier> netProbeEnabledProvider{
    "netProbeEnabledProvider", [](ProviderScope& s) {
      return std::make_unique<PendingFlagNotifier>(preferencesOf(s),
                                                   QStringLiteral("net_probe_enabled"));
    }};

}  // namespace orlind::app
