/*
 * Links a scope's holders to QML: a table pairs the provider's key with a change signal, the
 * constructor hands that table to followHolders, and the getter looks the holder up through the
 * anchor on each read.
 */
#include "secretary/secretary_feature_state.h"

#include <vector>

#include "secretary/live_card.h"
#include "shell/state/holder_signals.h"
#include "shell/state/scope_anchor.h"

namespace orlind::app {

namespace {

const std::vector<HolderSignal<SecretaryFeatureState>>& holderSignals() {
  // Static because followHolders is given its address, not a copy; a property without an entry
  // here would get no change signal from this table.
  static const std::vector<HolderSignal<SecretaryFeatureState>> kSignals{
      {secretary::secretaryLiveProvider.key(), &SecretaryFeatureState::secretaryLiveChanged},
  };
  return kSignals;
}

}  // namespace

SecretaryFeatureState::SecretaryFeatureState(ScopeAnchor& anchor, QObject* parent)
    : QObject(parent), _anchor(&anchor) {
  followHolders(anchor, this, &holderSignals);
}

SecretaryFeatureState* SecretaryFeatureState::create(QQmlEngine* engine, QJSEngine*) { return engineHolders<SecretaryFeatureState>(*engine); }

secretary::SecretaryLiveModel* SecretaryFeatureState::secretaryLive() const {
  return madeHolder(_anchor, secretary::secretaryLiveProvider);
}

}  // namespace orlind::app
