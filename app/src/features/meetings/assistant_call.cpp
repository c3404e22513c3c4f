/*
 * Answers the assistants' questions straight from the group call controller, with nothing cached.
 * The controller is held by a QPointer and may go first: after that the call counts as not active,
 * the optional answers and the people list are empty, and setAssistants() does nothing.
 */
#include "features/meetings/assistant_call.h"

#include "calls/call_types.h"
#include "calls/group/group_call_controller.h"

namespace orlind::app {

using calls::GroupCallController;

GroupCallAssistantCall::GroupCallAssistantCall(GroupCallController& call, QObject* parent)
    : AssistantCall(parent), _call(&call) {
  connect(&call, &GroupCallController::changed, this, &AssistantCall::changed);
}

bool GroupCallAssistantCall::inCall() const {
  return _call && _call->phase() == GroupCallController::Phase::active;
}

std::optional<QString> GroupCallAssistantCall::meetingId() const {
  // An empty call id counts as none, rather than becoming an empty meeting id.
  if (!_call || !_call->callId() || _call->callId()->isEmpty()) return std::nullopt;
  return calls::callIdHex(*_call->callId());
}

std::optional<QString> GroupCallAssistantCall::chatId() const {
  if (!_call || _call->chatId().isEmpty()) return std::nullopt;
  return _call->chatId();
}

std::optional<QString> GroupCallAssistantCall::me() const {
  if (!_call || !_call->me()) return std::nullopt;
  return _call->me()->userId;
}

std::optional<QString> GroupCallAssistantCall::localTileId() const {
  if (!_call || !_call->me()) return std::nullopt;
  return _call->me()->id();
}

QStringList GroupCallAssistantCall::people() const {
  QStringList out;
  if (!_call) return out;
  // One user can be in the roster several times, once for each device: entries of u1, u2, u1 give
  // u1, u2, in the order of first appearance.
  for (const calls::GroupCallParticipant& p : _call->participants())
    if (!out.contains(p.userId)) out << p.userId;
  return out;
}

std::optional<QString> GroupCallAssistantCall::organizer() const {
  if (!_call) return std::nullopt;
  const auto starter = _call->starter();
  if (!starter) return std::nullopt;
  return starter->userId;
}

void GroupCallAssistantCall::setAssistants(const std::vector<calls::MeetingTile>& tiles) {
  if (_call) _call->setAssistants(tiles);
}

}  // namespace orlind::app
