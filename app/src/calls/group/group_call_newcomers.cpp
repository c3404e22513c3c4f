/*
 * Watches the running group call and hands the controller the ids of members who join its group
 * after the call was first seen. Controller and group signals both lead to onGroup, which compares
 * the loaded member list with a stored baseline. The baseline belongs to one chat and call id, and
 * follow drops it when either changes.
 */
#include "calls/group/group_call_newcomers.h"

#include <algorithm>

#include "calls/group/group_call_services.h"
#include "data/groups/group_providers.h"

namespace orlind::app::calls {

GroupCallNewcomers::GroupCallNewcomers(GroupCallServices& services, GroupInfoNotifier& groups,
                                       QObject* parent)
    : QObject(parent), _services(services), _groups(&groups) {
  auto attach = [this] {
    // The services can replace their controller, so the old connection is dropped before the
    // current controller is connected and looked at.
    disconnect(_controller);
    _controller =
        connect(&_services.controller(), &GroupCallController::changed, this, [this] { follow(); });
    follow();
  };
  connect(&services, &GroupCallServices::controllerChanged, this, attach);
  connect(&groups, &GroupInfoNotifier::changed, this,
          [this](const QString& chatId) { onGroup(chatId); });
  attach();
}

void GroupCallNewcomers::follow() {
  const GroupCallController& c = _services.controller();
  const bool active = c.phase() == GroupCallPhase::active && c.callId() && !c.chatId().isEmpty();
  if (!active) {
    _chatId.clear();
    _callId.clear();
    _members.reset();
    return;
  }
  // The signal also comes for changes within the same call; resetting the baseline then would hide
  // members added meanwhile.
  if (c.chatId() == _chatId && *c.callId() == _callId) return;
  _chatId = c.chatId();
  _callId = *c.callId();
  _members.reset();
  // The first look at the group (which may start its load) is who the call's ring reached.
  if (_groups) _groups->state(_chatId);
  onGroup(_chatId);
}

void GroupCallNewcomers::onGroup(const QString& chatId) {
  if (!_groups || chatId.isEmpty() || chatId != _chatId) return;
  const auto& state = _groups->state(chatId);
  if (state.state != AsyncValue<GroupInfo>::State::Data || !state.value) return;
  QSet<QString> now;
  for (const GroupMember& m : state.value->members)
    if (!m.isMe) now.insert(m.id);
  // The first loaded list only sets the baseline: after {A, B}, a list of {A, B, C} tells C alone.
  if (!_members) {
    _members = now;
    return;
  }
  QStringList added;
  for (const QString& id : now)
    if (!_members->contains(id)) added << id;
  _members = now;
  // QSet has no fixed order, so sorting keeps the call's argument predictable.
  std::sort(added.begin(), added.end());
  if (!added.isEmpty()) _services.controller().tellOfCall(added);
}

}  // namespace orlind::app::calls
