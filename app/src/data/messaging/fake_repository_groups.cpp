// The demo's groups of the group screens: creating one, leaving, adding
// members, and joining through invite links. Refusals come before any change,
// with the service's texts.

#include <QRegularExpression>
#include <algorithm>

#include "core/deployment_config.h"

#include "data/messaging/fake_messaging_repository.h"

namespace orlind::app {
namespace {

// The pointer leads into g.members, so adding or erasing members can invalidate it. Use it before
// changing the list.
GroupMember* memberOf(GroupInfo& g, const QString& id) {
  for (auto& m : g.members) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// A seeded group may carry only the reader's role, without a member list.
std::optional<GroupRole> readerRole(const GroupInfo& g) {
  // Both tests are needed to recognise the reader in an entry whose isMe flag was not set.
  for (const auto& m : g.members) {
    if (m.isMe || m.id == QLatin1String(FakeMessagingRepository::kMyId)) return m.role;
  }
  // The stored myRole counts only while there is no list. With an empty list and myRole Admin the
  // answer is Admin; with a list that lacks the reader it is nullopt, whatever myRole says.
  return g.members.empty() ? g.myRole : std::nullopt;
}

// Only identity and role are set. Names, phones and avatars are filled in by describedGroup when a
// group is read, so they need no upkeep here.
GroupMember entry(const QString& id, GroupRole role) {
  GroupMember m;
  m.id = id;
  m.role = role;
  m.isMe = id == QLatin1String(FakeMessagingRepository::kMyId);
  return m;
}

GroupEvent eventOf(GroupEventKind kind) {
  GroupEvent e;
  e.kind = kind;
  return e;
}

void syncCounts(GroupInfo& g) {
  // Without a list there is nothing to count, so a seeded memberCount of 12 stays 12. With three
  // entries the count becomes 3 and myRole follows the reader's entry.
  if (g.members.empty()) return;
  g.memberCount = int(g.members.size());
  g.myRole = readerRole(g);
}

}  // namespace

QString FakeMessagingRepository::randomHex(int bytes) {
  QString out;
  // Each draw gives its low eight bits as two digits, with a leading zero kept, so 5 becomes "05"
  // and randomHex(8) is always 16 characters long.
  for (int i = 0; i < bytes; ++i) out += QString::asprintf("%02x", unsigned(_groupRandom() & 0xff));
  return out;
}

std::optional<QStringList> FakeMessagingRepository::groupMemberIds(const QString& chatId) const {
  const auto g = _groups.constFind(chatId);
  // An unknown group gives nullopt, whereas a known group seeded without a member list gives an
  // empty list.
  if (g == _groups.constEnd()) return std::nullopt;
  QStringList ids;
  for (const GroupMember& m : g->members) ids << m.id;
  return ids;
}

void FakeMessagingRepository::emitGroupChanged(const QString& chatId) {
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::GroupChanged;
  e.chatId = chatId;
  emitEvent(std::move(e));
}

// An event without an actor counts as the reader's own action and becomes an outgoing line. The
// group operations in this file build their events that way.
void FakeMessagingRepository::addGroupEventLine(const QString& chatId, GroupEvent event) {
  ChatMessage m;
  m.id = nextMessageId();
  m.chatId = chatId;
  m.sentAt = nextMessageTime();
  m.status = MessageStatus::Delivered;
  m.senderId = event.actor;
  m.senderName = event.actorName;
  m.outgoing = !event.actor.has_value();
  // This move has to come after the sender fields and the outgoing flag, which are read from the
  // event above.
  m.groupEvent = std::move(event);
  append(m);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageAdded;
  e.message = m;
  emitEvent(std::move(e));
}

// Checks run from the broadest to the narrowest: unknown group, group already left, then role.
// Callers run this before indexing _groups, because operator[] would otherwise create an empty
// group for an unknown id.
std::optional<MessagingError> FakeMessagingRepository::refuseGroupChange(const QString& chatId,
                                                                         bool needsAdmin) const {
  auto g = _groups.constFind(chatId);
  if (g == _groups.constEnd()) return MessagingError::badState("no group " + chatId);
  if (g->left) return MessagingError::badState("not a member");
  const auto role = readerRole(*g);
  // An unknown role is treated like a plain member, so a group with neither a reader entry nor a
  // stored role refuses admin actions.
  if (needsAdmin && (!role || *role == GroupRole::Member)) return MessagingError::badState("admins only");
  return std::nullopt;
}

// Works on a copy, so the stored group keeps its bare entries and each call picks up the current
// profiles and phones.
GroupInfo FakeMessagingRepository::describedGroup(const GroupInfo& stored) const {
  GroupInfo g = stored;
  for (auto& m : g.members) {
    m.isMe = m.id == QLatin1String(kMyId);
    if (m.isMe) {
      const QString name = _myProfile && _myProfile->name ? _myProfile->name->trimmed() : QString();
      // A profile name that is missing or only spaces becomes nullopt rather than an empty string.
      m.name = name.isEmpty() ? std::nullopt : std::optional(name);
      m.phone = std::nullopt;
      m.avatar = _myProfile ? _myProfile->avatar : std::nullopt;
    } else {
      m.name = displayName(m.id);
      const QString phone = _phones.value(m.id);
      m.phone = phone.isEmpty() ? std::nullopt : std::optional(phone);
      auto p = _peerProfiles.constFind(m.id);
      m.avatar = p != _peerProfiles.constEnd() ? p->avatar : std::nullopt;
    }
  }
  syncCounts(g);
  return g;
}

void FakeMessagingRepository::createGroup(const QString& name, const QStringList& memberIds,
                                          const std::optional<QByteArray>& avatar, Reply<QString> done) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    return complete(done, MessagingResult<QString>(std::unexpected(MessagingError::badArgument("empty group name"))));
  }
  GroupInfo g;
  do {
    // Draws again while the id is taken, since storing under an existing id would overwrite that
    // group.
    g.chatId = "g:" + randomHex(8);
  } while (_groups.contains(g.chatId));
  g.name = trimmed;
  g.avatar = avatar;
  g.onlyAdminsCanEdit = true;
  g.members.push_back(entry(kMyId, GroupRole::Owner));
  QStringList added;
  for (const QString& id : memberIds) {
    // The reader is already in as Owner, and memberOf catches repeated ids, so each id gets one
    // entry.
    if (id == QLatin1String(kMyId) || memberOf(g, id)) continue;
    g.members.push_back(entry(id, GroupRole::Member));
  }
  syncCounts(g);
  // Stored before any event line goes out, so a listener reacting to those events already finds
  // the group.
  _groups[g.chatId] = g;
  GroupEvent created = eventOf(GroupEventKind::Created);
  created.name = trimmed;
  addGroupEventLine(g.chatId, std::move(created));
  if (!memberIds.isEmpty()) {
    GroupEvent e = eventOf(GroupEventKind::MembersAdded);
    e.targets = memberIds;
    for (const QString& id : memberIds) e.targetNames << memberName(id);
    addGroupEventLine(g.chatId, std::move(e));
  }
  emitGroupChanged(g.chatId);
  complete(done, MessagingResult<QString>(g.chatId));
}

void FakeMessagingRepository::leaveGroup(const QString& chatId, DoneReply done) {
  auto g = _groups.find(chatId);
  if (g == _groups.end()) return completeDone(done, std::unexpected(MessagingError::badState("no group " + chatId)));
  // Leaving a second time succeeds quietly, with no further line or event.
  if (g->left) return completeDone(done);
  // The role must be read before the reader's entry is erased, because readerRole looks it up in
  // that list.
  const auto role = readerRole(*g);
  std::erase_if(g->members, [](const GroupMember& m) { return m.id == QLatin1String(kMyId); });
  g->left = true;
  g->myRole = std::nullopt;
  const bool adminLeft = role && *role != GroupRole::Member;
  const bool adminRemains = std::any_of(g->members.begin(), g->members.end(),
                                        [](const GroupMember& m) { return m.role != GroupRole::Member; });
  // Keeps the group manageable: if the reader was Owner and A and B are plain members, A, now
  // first in the list, becomes Admin. Nobody is promoted when another admin or owner remains.
  if (adminLeft && !adminRemains && !g->members.empty()) g->members.front().role = GroupRole::Admin;
  if (!g->members.empty()) g->memberCount = int(g->members.size());
  addGroupEventLine(chatId, eventOf(GroupEventKind::MemberLeft));
  emitGroupChanged(chatId);
  completeDone(done);
}

void FakeMessagingRepository::addGroupMembers(const QString& chatId, const QStringList& userIds, DoneReply done) {
  if (auto refusal = refuseGroupChange(chatId, true)) return completeDone(done, std::unexpected(*refusal));
  GroupInfo& g = _groups[chatId];
  GroupEvent e = eventOf(GroupEventKind::MembersAdded);
  for (const QString& id : userIds) {
    // Empty ids and existing members are skipped, so the event names only those really added. If
    // none are left, the call still succeeds without a line or an event.
    if (id.isEmpty() || memberOf(g, id)) continue;
    g.members.push_back(entry(id, GroupRole::Member));
    e.targets << id;
    e.targetNames << memberName(id);
  }
  syncCounts(g);
  if (!e.targets.isEmpty()) {
    addGroupEventLine(chatId, std::move(e));
    emitGroupChanged(chatId);
  }
  completeDone(done);
}

void FakeMessagingRepository::updateGroup(const QString& chatId, const GroupUpdate& u, DoneReply done) {
  auto stored = _groups.constFind(chatId);
  const bool adminsOnly = stored != _groups.constEnd() && stored->onlyAdminsCanEdit;
  // The optional is tested for holding a value, not for the value itself, so changing this setting
  // needs an admin even when it is being set to false. Other edits need one only while
  // onlyAdminsCanEdit is on.
  if (auto refusal = refuseGroupChange(chatId, adminsOnly || u.onlyAdminsCanEdit)) {
    return completeDone(done, std::unexpected(*refusal));
  }
  const std::optional<QString> name = u.name ? std::optional(u.name->trimmed()) : std::nullopt;
  // The name is checked before the first change, so a refused update leaves the description,
  // avatar and setting untouched as well.
  if (name && name->isEmpty()) return completeDone(done, std::unexpected(MessagingError::badArgument("empty group name")));
  GroupInfo& g = _groups[chatId];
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
    // A blank description clears the stored one. Comparing the trimmed result means resending the
    // same text adds no line.
    const std::optional<QString> next = d.isEmpty() ? std::nullopt : std::optional(d);
    if (next != g.description) {
      g.description = next;
      addGroupEventLine(chatId, eventOf(GroupEventKind::DescriptionChanged));
      changed = true;
    }
  }
  if (u.avatar || (u.removeAvatar && g.avatar)) {
    // Removal wins when an update carries both a new avatar and removeAvatar. A new avatar is not
    // compared with the old one and counts as a change.
    g.avatar = u.removeAvatar ? std::nullopt : u.avatar;
    addGroupEventLine(chatId, eventOf(GroupEventKind::AvatarChanged));
    changed = true;
  }
  // This switch adds no line to the chat; it only triggers the change event below.
  if (u.onlyAdminsCanEdit && *u.onlyAdminsCanEdit != g.onlyAdminsCanEdit) {
    g.onlyAdminsCanEdit = *u.onlyAdminsCanEdit;
    changed = true;
  }
  // One event covers the whole update: a new name and a new description give two lines but a
  // single GroupChanged.
  if (changed) emitGroupChanged(chatId);
  completeDone(done);
}

void FakeMessagingRepository::setGroupAdmin(const QString& chatId, const QString& userId, bool admin,
                                            DoneReply done) {
  if (auto refusal = refuseGroupChange(chatId, true)) return completeDone(done, std::unexpected(*refusal));
  GroupInfo& g = _groups[chatId];
  GroupMember* m = memberOf(g, userId);
  if (!m) return completeDone(done, std::unexpected(MessagingError::badArgument("not a member")));
  // The owner's role cannot be changed here in either direction, so this check precedes the role
  // comparison.
  if (m->role == GroupRole::Owner) return completeDone(done, std::unexpected(MessagingError::badState("owner")));
  const GroupRole role = admin ? GroupRole::Admin : GroupRole::Member;
  if (m->role != role) {
    m->role = role;
    GroupEvent e = eventOf(GroupEventKind::AdminsChanged);
    e.targets << userId;
    e.targetNames << memberName(userId);
    addGroupEventLine(chatId, std::move(e));
    emitGroupChanged(chatId);
  }
  completeDone(done);
}

void FakeMessagingRepository::removeGroupMember(const QString& chatId, const QString& userId, DoneReply done) {
  if (auto refusal = refuseGroupChange(chatId, true)) return completeDone(done, std::unexpected(*refusal));
  GroupInfo& g = _groups[chatId];
  const GroupMember* m = memberOf(g, userId);
  // The reader cannot be removed this way; leaveGroup handles that, with its own handover of the
  // admin role.
  if (!m || m->isMe || userId == QLatin1String(kMyId)) {
    return completeDone(done, std::unexpected(MessagingError::badArgument("not a member")));
  }
  if (m->role == GroupRole::Owner) return completeDone(done, std::unexpected(MessagingError::badState("owner")));
  GroupEvent e = eventOf(GroupEventKind::MemberRemoved);
  e.targets << userId;
  e.targetNames << memberName(userId);
  // After this erase m may dangle or point at another member, so the checks that use it are
  // finished above.
  std::erase_if(g.members, [&](const GroupMember& x) { return x.id == userId; });
  syncCounts(g);
  addGroupEventLine(chatId, std::move(e));
  emitGroupChanged(chatId);
  completeDone(done);
}

void FakeMessagingRepository::groupInviteLink(const QString& chatId, bool reset, Reply<QString> done) {
  if (auto refusal = refuseGroupChange(chatId, true)) {
    return complete(done, MessagingResult<QString>(std::unexpected(*refusal)));
  }
  if (reset || !_invites.contains(chatId)) {
    // Dropping the old token first makes earlier links stop resolving, which keeps at most one
    // working token per group. Both maps must change together, as resolveInvite reads only
    // _inviteChats.
    _inviteChats.remove(_invites.value(chatId).token);
    Invite next{randomHex(10), randomHex(16)};
    _inviteChats[next.token] = chatId;
    _invites[chatId] = next;
  }
  const Invite& i = _invites[chatId];
  // The key sits after "#", the fragment, which browsers do not send to a server.
  complete(done, MessagingResult<QString>(QString("https://") + deployment::kWebDomain + "/j/" + i.token + "#" + i.key));
}

MessagingResult<QString> FakeMessagingRepository::resolveInvite(const QString& link) const {
  // The character class stops at "#", so "/j/ab12#ff" yields "ab12" and the key plays no part in
  // the lookup. A link without a match ends in the same refusal as an unknown token.
  static const QRegularExpression token("/j/([A-Za-z0-9_-]+)");
  const auto m = token.match(link);
  const QString chatId = m.hasMatch() ? _inviteChats.value(m.captured(1)) : QString();
  if (chatId.isEmpty() || !_groups.contains(chatId)) {
    return std::unexpected(MessagingError::badState("invite not found"));
  }
  return chatId;
}

void FakeMessagingRepository::previewInvite(const QString& link, Reply<GroupInvitePreview> done) {
  // The link is resolved when the delay ends, not when the call is made, so a reset in between
  // turns the answer into a refusal.
  later(kStepMs, [this, link, done] {
    const auto chatId = resolveInvite(link);
    if (!chatId) return complete(done, MessagingResult<GroupInvitePreview>(std::unexpected(chatId.error())));
    const GroupInfo g = describedGroup(_groups.value(*chatId));
    complete(done, MessagingResult<GroupInvitePreview>(GroupInvitePreview{
                       .name = g.name, .memberCount = g.memberCount, .avatar = g.avatar, .alreadyMember = !g.left}));
  });
}

void FakeMessagingRepository::joinByInvite(const QString& link, Reply<QString> done) {
  later(kStepMs, [this, link, done] {
    const auto chatId = resolveInvite(link);
    if (!chatId) return complete(done, chatId);
    GroupInfo& g = _groups[*chatId];
    // For a group the reader is still in, nothing changes and the chat id is returned as a
    // success.
    if (g.left) {
      g.left = false;
      // leaveGroup erased the reader's entry, so a former owner comes back as a plain member. The
      // check avoids a second entry where a seeded list still holds one.
      if (!memberOf(g, kMyId)) g.members.push_back(entry(kMyId, GroupRole::Member));
      syncCounts(g);
      addGroupEventLine(*chatId, eventOf(GroupEventKind::JoinedByLink));
      emitGroupChanged(*chatId);
    }
    complete(done, chatId);
  });
}

}  // namespace orlind::app
