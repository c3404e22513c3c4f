/*
 * Gives QML its view of three holders by pairing each one's provider key with the signal to emit.
 * The constructor hands that table to followHolders() together with the anchor, and the getters
 * look the holder up through the same anchor instead of caching it.
 */
#include "features/safety/safety_feature_state.h"

#include <vector>

#include "sign_out/sign_out_providers.h"
#include "shell/state/holder_signals.h"
#include "shell/state/scope_anchor.h"
#include "data/app_lock_recovery.h"
#include "features/safety/peer_trust.h"
#include "features/safety/safety_screens.h"

namespace orlind::app {

namespace {

// A holder added to the class needs a row here for its signal to follow it. The table is built on
// the first call, not at program start, so it does not depend on the order in which the providers'
// own files are initialised.
const std::vector<HolderSignal<SafetyFeatureState>>& holderSignals() {
  static const std::vector<HolderSignal<SafetyFeatureState>> kSignals{
      {safetyServicesProvider.key(), &SafetyFeatureState::safetyServicesChanged},
      {safetyScreenServicesProvider.key(), &SafetyFeatureState::safetyScreenServicesChanged},
      {appLockRecoveryProvider.key(), &SafetyFeatureState::appLockRecoveryChanged},
  };
  return kSignals;
}

}  // namespace

SafetyFeatureState::SafetyFeatureState(ScopeAnchor& anchor, QObject* parent)
    : QObject(parent), _anchor(&anchor) {
  followHolders(anchor, this, &holderSignals);
}

SafetyFeatureState* SafetyFeatureState::create(QQmlEngine* engine, QJSEngine*) { return engineHolders<SafetyFeatureState>(*engine); }

SafetyServices* SafetyFeatureState::safetyServices() const {
  return madeHolder(_anchor, safetyServicesProvider);
}
SafetyScreenServices* SafetyFeatureState::safetyScreenServices() const {
  return madeHolder(_anchor, safetyScreenServicesProvider);
}
AppLockRecovery* SafetyFeatureState::appLockRecovery() const {
  return madeHolder(_anchor, appLockRecoveryProvider);
}

}  // namespace orlind::app
