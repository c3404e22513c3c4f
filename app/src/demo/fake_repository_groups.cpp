// The demo's groups: their information, creating one, leaving, members, and joining
// through invite links. Refusals come before any change, with the service's texts.

#include <QRegularExpression>
#include <algorithm>

#include "shell/deployment_config.h"
#include "demo/fake_concerns.h"

namespace orlind::app {
namespace {

// Keeps groups in the shared world's map and carries out membership, settings and invite changes
// on them. A typical change asks refuseGroupChange first, edits the stored group, brings its
// counts up to date, adds an event line to the chat and then sends GroupChanged. Invite links rest
// on two maps that must agree: one from chat to its current invite, one from token back to chat.
// Previewing and joining resolve the link through the second, after a short delay.
GroupMember* memberOf(GroupInfo& g, const QString& id) {
  for (auto& m : g.members) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// isMe is worked out from the id here, so callers cannot set it at odds with the id.
GroupMember entry(const QString& id, GroupRole role) {
  GroupMember m;
  m.id = id;
  m.role = role;
  m.isMe = id == QLatin1String(FakeWorld::kMyId);
  return m;
}

GroupEvent eventOf(GroupEventKind kind) {
  GroupEvent e;
  e.kind = kind;
  return e;
}

}  // namespace

void FakeGroups::groupInfo(const QString& chatId, Reply<GroupInfo> done) {
  auto g = _w.groups.constFind(chatId);
  if (g == _w.groups.constEnd()) {
    return _w.complete(done, MessagingResult<GroupInfo>(
                                 std::unexpected(MessagingError::badState("unknown group"))));
  }
  _w.complete(done, MessagingResult<GroupInfo>(_w.describedGroup(*g)));
}

// Seeding a new group is silent; only overwriting a known one announces a change.
void FakeGroups::seedGroup(const GroupInfo& info) {
  const bool known = _w.groups.contains(info.chatId);
  _w.groups[info.chatId] = info;
  if (!known) return;
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::GroupChanged;
  e.chatId = info.chatId;
  _w.emitEvent(std::move(e));
}

// Unset means the group is unknown, while an empty list means a known group without members.
std::optional<QStringList> FakeGroups::groupMemberIds(const QString& chatId) const {
  const auto g = _w.groups.constFind(chatId);
  if (g == _w.groups.constEnd()) return std::nullopt;
  QStringList ids;
  for (const GroupMember& m : g->members) ids << m.id;
  return ids;
}

// An event without an actor counts as the person's own and makes the line outgoing. The events
// built with eventOf in this code leave the actor unset.
void FakeGroups::addGroupEventLine(const QString& chatId, GroupEvent event) {
  ChatMessage m;
  m.id = _w.nextMessageId();
  m.chatId = chatId;
  m.sentAt = _w.nextMessageTime();
  m.status = MessageStatus::Delivered;
  m.senderId = event.actor;
  m.senderName = event.actorName;
  m.outgoing = !event.actor.has_value();
  // The event is moved away here, so its actor and name have to be read before this line.
  m.groupEvent = std::move(event);
  _w.append(m);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageAdded;
  e.message = m;
  _w.emitEvent(std::move(e));
}

void FakeGroups::createGroup(const QString& name, const QStringList& memberIds,
                             const std::optional<QByteArray>& avatar, Reply<QString> done) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    return _w.complete(done, MessagingResult<QString>(
                                 std::unexpected(MessagingError::badArgument("empty group name"))));
  }
  GroupInfo g;
  // Draws again until the id is free. Eight bytes give 16 hex digits after the "g:" prefix.
  do {
    g.chatId = "g:" + randomHex(8);
  } while (_w.groups.contains(g.chatId));
  g.name = trimmed;
  g.avatar = avatar;
  g.onlyAdminsCanEdit = true;
  // The creator comes first and as Owner, which the admin checks of later changes rely on.
  g.members.push_back(entry(kMyId, GroupRole::Owner));
  QStringList added;
  for (const QString& id : memberIds) {
    // memberOf looks at the entries added so far, so an id given twice joins once, and the
    // person's own id does not join a second time.
    if (id == QLatin1String(kMyId) || memberOf(g, id)) continue;
    g.members.push_back(entry(id, GroupRole::Member));
  }
  // g is a local value that is copied into the map next, so the counts must be right before the
  // copy.
  _w.syncCounts(g);
  _w.groups[g.chatId] = g;
  // The Created line is added before the one for the members, so the chat opens with it.
  GroupEvent created = eventOf(GroupEventKind::Created);
  created.name = trimmed;
  addGroupEventLine(g.chatId, std::move(created));
  if (!memberIds.isEmpty()) {
    GroupEvent e = eventOf(GroupEventKind::MembersAdded);
    e.targets = memberIds;
    for (const QString& id : memberIds) e.targetNames << _w.memberName(id);
    addGroupEventLine(g.chatId, std::move(e));
  }
  emitGroupChanged(g.chatId);
  _w.complete(done, MessagingResult<QString>(g.chatId));
}

void FakeGroups::leaveGroup(const QString& chatId, DoneReply done) {
  auto g = _w.groups.find(chatId);
  if (g == _w.groups.end())
    return _w.completeDone(done, std::unexpected(MessagingError::badState("no group " + chatId)));
  // Leaving twice succeeds without a second event line.
  if (g->left) return _w.completeDone(done);
  // Read while the person is still in the member list; the erase and the reset of myRole below
  // would lose it.
  const auto role = _w.readerRole(*g);
  std::erase_if(g->members, [](const GroupMember& m) { return m.id == QLatin1String(kMyId); });
  g->left = true;
  g->myRole = std::nullopt;
  const bool adminLeft = role && *role != GroupRole::Member;
  const bool adminRemains =
      std::any_of(g->members.begin(), g->members.end(),
                  [](const GroupMember& m) { return m.role != GroupRole::Member; });
  // A group that loses its last admin gets a new one: if the Owner leaves two plain members, the
  // first in the list becomes Admin. Nobody is promoted when a plain member leaves or another
  // admin stays.
  if (adminLeft && !adminRemains && !g->members.empty()) g->members.front().role = GroupRole::Admin;
  // With an empty list the earlier memberCount is kept rather than set to 0.
  if (!g->members.empty()) g->memberCount = int(g->members.size());
  addGroupEventLine(chatId, eventOf(GroupEventKind::MemberLeft));
  emitGroupChanged(chatId);
  _w.completeDone(done);
}

void FakeGroups::addGroupMembers(const QString& chatId, const QStringList& userIds,
                                 DoneReply done) {
  if (auto refusal = refuseGroupChange(chatId, true))
    return _w.completeDone(done, std::unexpected(*refusal));
  // The refusal check has shown that the group exists. Without it, operator[] would create an
  // empty group for an unknown id.
  GroupInfo& g = _w.groups[chatId];
  GroupEvent e = eventOf(GroupEventKind::MembersAdded);
  for (const QString& id : userIds) {
    // Empty ids and present members are skipped, so the event names just those who really joined.
    if (id.isEmpty() || memberOf(g, id)) continue;
    g.members.push_back(entry(id, GroupRole::Member));
    e.targets << id;
    e.targetNames << _w.memberName(id);
  }
  _w.syncCounts(g);
  // If nobody was added there is no line and no event, but the call still succeeds.
  if (!e.targets.isEmpty()) {
    addGroupEventLine(chatId, std::move(e));
    emitGroupChanged(chatId);
  }
  _w.completeDone(done);
}

// Each part of the update that is set is compared or applied on its own, and at most one
// GroupChanged follows for all of them.
void FakeGroups::updateGroup(const QString& chatId, const GroupUpdate& u, DoneReply done) {
  auto stored = _w.groups.constFind(chatId);
  // For an unknown group this is false, and refuseGroupChange then reports the missing group.
  const bool adminsOnly = stored != _w.groups.constEnd() && stored->onlyAdminsCanEdit;
  // The presence of onlyAdminsCanEdit counts here, not its value: touching that setting takes an
  // admin even in a group where every member may edit.
  if (auto refusal = refuseGroupChange(chatId, adminsOnly || u.onlyAdminsCanEdit)) {
    return _w.completeDone(done, std::unexpected(*refusal));
  }
  const std::optional<QString> name = u.name ? std::optional(u.name->trimmed()) : std::nullopt;
  // Checked before the first edit, so a blank name does not leave the other parts half applied.
  if (name && name->isEmpty())
    return _w.completeDone(done, std::unexpected(MessagingError::badArgument("empty group name")));
  GroupInfo& g = _w.groups[chatId];
  bool changed = false;
  if (name && *name != g.name) {
    g.name = *name;
    GroupEvent e = eventOf(GroupEventKind::Renamed);
    e.name = *name;
    addGroupEventLine(chatId, std::move(e));
    changed = true;
  }
  if (u.description) {
    const QString d = u.description->trimmed();
    // A blank description is stored as unset, so sending only spaces clears it. Clearing one that
    // is already unset changes nothing.
    const std::optional<QString> next = d.isEmpty() ? std::nullopt : std::optional(d);
    if (next != g.description) {
      g.description = next;
      addGroupEventLine(chatId, eventOf(GroupEventKind::DescriptionChanged));
      changed = true;
    }
  }
  // A new picture counts as a change without being compared, while removing needs one to be there.
  // If both are given, removal wins.
  if (u.avatar || (u.removeAvatar && g.avatar)) {
    g.avatar = u.removeAvatar ? std::nullopt : u.avatar;
    addGroupEventLine(chatId, eventOf(GroupEventKind::AvatarChanged));
    changed = true;
  }
  // This setting gets no line in the chat, only the GroupChanged event.
  if (u.onlyAdminsCanEdit && *u.onlyAdminsCanEdit != g.onlyAdminsCanEdit) {
    g.onlyAdminsCanEdit = *u.onlyAdminsCanEdit;
    changed = true;
  }
  if (changed) emitGroupChanged(chatId);
  _w.completeDone(done);
}

void FakeGroups::setGroupAdmin(const QString& chatId, const QString& userId, bool admin,
                               DoneReply done) {
  if (auto refusal = refuseGroupChange(chatId, true))
    return _w.completeDone(done, std::unexpected(*refusal));
  GroupInfo& g = _w.groups[chatId];
  // Points into the member list, so it holds only until entries are added or removed.
  GroupMember* m = memberOf(g, userId);
  if (!m)
    return _w.completeDone(done, std::unexpected(MessagingError::badArgument("not a member")));
  // The Owner's role is fixed here, for promoting as well as demoting.
  if (m->role == GroupRole::Owner)
    return _w.completeDone(done, std::unexpected(MessagingError::badState("owner")));
  const GroupRole role = admin ? GroupRole::Admin : GroupRole::Member;
  // Giving a member the role they already have adds no line and no event.
  if (m->role != role) {
    m->role = role;
    GroupEvent e = eventOf(GroupEventKind::AdminsChanged);
    e.targets << userId;
    e.admin = admin;
    e.targetNames << _w.memberName(userId);
    addGroupEventLine(chatId, std::move(e));
    emitGroupChanged(chatId);
  }
  _w.completeDone(done);
}

void FakeGroups::removeGroupMember(const QString& chatId, const QString& userId, DoneReply done) {
  if (auto refusal = refuseGroupChange(chatId, true))
    return _w.completeDone(done, std::unexpected(*refusal));
  GroupInfo& g = _w.groups[chatId];
  const GroupMember* m = memberOf(g, userId);
  // The person's own entry is refused like a stranger's; going away oneself is done by leaveGroup.
  if (!m || m->isMe || userId == QLatin1String(kMyId)) {
    return _w.completeDone(done, std::unexpected(MessagingError::badArgument("not a member")));
  }
  if (m->role == GroupRole::Owner)
    return _w.completeDone(done, std::unexpected(MessagingError::badState("owner")));
  GroupEvent e = eventOf(GroupEventKind::MemberRemoved);
  e.targets << userId;
  e.targetNames << _w.memberName(userId);
  // m points into this list and must not be used after the erase.
  std::erase_if(g.members, [&](const GroupMember& x) { return x.id == userId; });
  _w.syncCounts(g);
  addGroupEventLine(chatId, std::move(e));
  emitGroupChanged(chatId);
  _w.completeDone(done);
}

void FakeGroups::groupInviteLink(const QString& chatId, bool reset, Reply<QString> done) {
  if (auto refusal = refuseGroupChange(chatId, true)) {
    return _w.complete(done, MessagingResult<QString>(std::unexpected(*refusal)));
  }
  // The same link is returned until a reset is asked for, so calling again does not break links
  // already shared.
  if (reset || !_invites.contains(chatId)) {
    // Dropping the old token is what makes the old link stop working. For a first link value()
    // gives a default invite, and there is nothing to remove.
    _inviteChats.remove(_invites.value(chatId).token);
    // The token becomes 20 hex digits and the key 32.
    Invite next{randomHex(10), randomHex(16)};
    _inviteChats[next.token] = chatId;
    _invites[chatId] = next;
  }
  const Invite& i = _invites[chatId];
  // The key follows "#", and the token pattern in resolveInvite stops before that sign.
  _w.complete(done, MessagingResult<QString>(QString("https://") + deployment::kWebDomain + "/j/" +
                                             i.token + "#" + i.key));
}

void FakeGroups::previewInvite(const QString& link, Reply<GroupInvitePreview> done) {
  // The link is resolved when the delay is over, not at the call, so a reset in between makes it
  // unknown. The values are captured by copy because the caller's references may be gone by then.
  _w.later(kStepMs, [this, link, done] {
    const auto chatId = resolveInvite(link);
    if (!chatId)
      return _w.complete(done,
                         MessagingResult<GroupInvitePreview>(std::unexpected(chatId.error())));
    const GroupInfo g = _w.describedGroup(_w.groups.value(*chatId));
    _w.complete(done,
                MessagingResult<GroupInvitePreview>(GroupInvitePreview{.name = g.name,
                                                                       .memberCount = g.memberCount,
                                                                       .avatar = g.avatar,
                                                                       .alreadyMember = !g.left}));
  });
}

void FakeGroups::joinByInvite(const QString& link, Reply<QString> done) {
  _w.later(kStepMs, [this, link, done] {
    const auto chatId = resolveInvite(link);
    if (!chatId) return _w.complete(done, chatId);
    GroupInfo& g = _w.groups[*chatId];
    // Someone who is already in gets the chat id back as a success, with no new line.
    if (g.left) {
      g.left = false;
      // A stored group can be marked left and still list the person, so the entry is added only if
      // missing.
      if (!memberOf(g, kMyId)) g.members.push_back(entry(kMyId, GroupRole::Member));
      _w.syncCounts(g);
      addGroupEventLine(*chatId, eventOf(GroupEventKind::JoinedByLink));
      emitGroupChanged(*chatId);
    }
    _w.complete(done, chatId);
  });
}

QString FakeGroups::randomHex(int bytes) {
  QString out;
  // Masking keeps one byte and the format pads it to two digits: 10 becomes "0a". The result is
  // always twice as long as the byte count.
  for (int i = 0; i < bytes; ++i) out += QString::asprintf("%02x", unsigned(_groupRandom() & 0xff));
  return out;
}

// Returns the reason to refuse, or unset when the change may go on. The group must exist before
// its fields are read, and having left is reported ahead of a missing admin role.
std::optional<MessagingError> FakeGroups::refuseGroupChange(const QString& chatId,
                                                            bool needsAdmin) const {
  auto g = _w.groups.constFind(chatId);
  if (g == _w.groups.constEnd()) return MessagingError::badState("no group " + chatId);
  if (g->left) return MessagingError::badState("not a member");
  const auto role = _w.readerRole(*g);
  // A reader without any role is treated like a plain member.
  if (needsAdmin && (!role || *role == GroupRole::Member))
    return MessagingError::badState("admins only");
  return std::nullopt;
}

MessagingResult<QString> FakeGroups::resolveInvite(const QString& link) const {
  static const QRegularExpression token("/j/([A-Za-z0-9_-]+)");
  const auto m = token.match(link);
  // A link without a token, a replaced token and a token whose group is gone all end in the same
  // refusal.
  const QString chatId = m.hasMatch() ? _inviteChats.value(m.captured(1)) : QString();
  if (chatId.isEmpty() || !_w.groups.contains(chatId)) {
    return std::unexpected(MessagingError::badState("invite not found"));
  }
  return chatId;
}

void FakeGroups::emitGroupChanged(const QString& chatId) {
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::GroupChanged;
  e.chatId = chatId;
  _w.emitEvent(std::move(e));
}

}  // namespace orlind::app
