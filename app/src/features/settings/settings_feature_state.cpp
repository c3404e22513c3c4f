/*
 * Gives QML a typed view of the settings holders, looked up through the scope anchor at each read
 * and announced by signals that followHolders() connects.
 */
#include "features/settings/settings_feature_state.h"

#include <vector>

#include "shell/state/holder_signals.h"
#include "shell/state/scope_anchor.h"
#include "features/settings/account_security_alerts.h"

namespace orlind::app {

namespace {

// Pairs a provider's key with the signal of the property that shows its holder. The table is built
// once, on first use.
const std::vector<HolderSignal<SettingsFeatureState>>& holderSignals() {
  static const std::vector<HolderSignal<SettingsFeatureState>> kSignals{
      {accountSecurityAlertsProvider.key(), &SettingsFeatureState::accountSecurityAlertsChanged},
  };
  return kSignals;
}

}  // namespace

SettingsFeatureState::SettingsFeatureState(ScopeAnchor& anchor, QObject* parent)
    : QObject(parent), _anchor(&anchor) {
  followHolders(anchor, this, &holderSignals);
}

SettingsFeatureState* SettingsFeatureState::create(QQmlEngine* engine, QJSEngine*) { return engineHolders<SettingsFeatureState>(*engine); }

AccountSecurityAlerts* SettingsFeatureState::accountSecurityAlerts() const {
  return madeHolder(_anchor, accountSecurityAlertsProvider);
}

}  // namespace orlind::app
