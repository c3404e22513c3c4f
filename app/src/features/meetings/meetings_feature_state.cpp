/*
 * Links the meetings' holders to QML properties: the constructor subscribes to the scope's holders
 * through a table of keys and signals, and the getter looks up the current holder through the
 * anchor.
 */
#include "features/meetings/meetings_feature_state.h"

#include <vector>

#include "shell/state/holder_signals.h"
#include "shell/state/scope_anchor.h"
#include "features/meetings/meeting_assistants_view.h"

namespace orlind::app {

namespace {

// Built once, on first use. A further holder property needs a row here, or its change signal is
// not emitted through this table.
const std::vector<HolderSignal<MeetingsFeatureState>>& holderSignals() {
  static const std::vector<HolderSignal<MeetingsFeatureState>> kSignals{
      {meetingAssistantsViewProvider.key(), &MeetingsFeatureState::meetingAssistantsChanged},
  };
  return kSignals;
}

}  // namespace

MeetingsFeatureState::MeetingsFeatureState(ScopeAnchor& anchor, QObject* parent)
    : QObject(parent), _anchor(&anchor) {
  followHolders(anchor, this, &holderSignals);
}

MeetingsFeatureState* MeetingsFeatureState::create(QQmlEngine* engine, QJSEngine*) { return engineHolders<MeetingsFeatureState>(*engine); }

MeetingAssistantsView* MeetingsFeatureState::meetingAssistants() const {
  return madeHolder(_anchor, meetingAssistantsViewProvider);
}

}  // namespace orlind::app
