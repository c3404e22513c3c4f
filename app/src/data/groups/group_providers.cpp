/*
 * Works out the own user's role and rights in a group, and keeps the own user id and the info of
 * the groups asked for. The first state() call for a chat creates its entry and loads it through
 * the session's port; events then reload entries that exist. Each load takes a new token and notes
 * the session generation, so a reply is stored only if it belongs to the entry's latest load in
 * the present session.
 */
#include "data/groups/group_providers.h"

#include "data/account/account_notifier.h"

namespace orlind::app {

std::optional<GroupRole> myGroupRole(const GroupInfo& info, const std::optional<QString>& myId) {
  if (info.left) return std::nullopt;
  for (const GroupMember& m : info.members) {
    // The flag is enough by itself, so the role is found even while the own id is unknown.
    if (m.isMe || (myId && m.id == *myId)) return m.role;
  }
  return std::nullopt;
}

bool isGroupAdmin(const GroupInfo& info, const std::optional<QString>& myId) {
  const auto role = myGroupRole(info, myId);
  // An empty role equals neither value, so someone who left or is not listed is no admin.
  return role == GroupRole::Admin || role == GroupRole::Owner;
}

bool canEditGroup(const GroupInfo& info, const std::optional<QString>& myId) {
  if (info.left) return false;
  // The role is not looked up here: in an open group, even a user missing from the member list may
  // edit.
  if (!info.onlyAdminsCanEdit) return true;
  return isGroupAdmin(info, myId);
}

// ---- own user id ----------------------------------------------------------------

MyUserIdNotifier::MyUserIdNotifier(AccountNotifier& accounts, QObject* parent)
    : QObject(parent), _accounts(accounts) {
  // The signal tells only of later changes, so an account that is already there must be read now.
  read();
  connect(&accounts, &AccountNotifier::accountChanged, this, [this] { read(); });
}

void MyUserIdNotifier::read() {
  std::optional<QString> next;
  if (const auto& a = _accounts.account(); a && !a->userId.isEmpty()) next = a->userId;
  // An account change that leaves the id as it was sends no signal.
  if (next == _value) return;
  _value = std::move(next);
  emit changed();
}

// ---- group info -----------------------------------------------------------------

GroupInfoNotifier::GroupInfoNotifier(MessagingSession& session, SessionPort<GroupsPort>& groups,
                                     QObject* parent)
    : SessionWatcher(session, parent), _groups(groups) {
  start();
}

void GroupInfoNotifier::build() {
  // Another session: every value is of the one before.
  const auto chats = _entries.keys();
  _entries.clear();
  // Signalled after the clearing and over a copy of the keys: a listener may call state() at once,
  // which inserts a fresh entry and loads it.
  for (const QString& chatId : chats) emit changed(chatId);
}

void GroupInfoNotifier::onEvent(const MessagingEvent& e) {
  if (e.kind == MessagingEvent::Kind::GroupChanged) {
    // The check matters because load() would create an entry for a chat nobody asked for.
    if (_entries.contains(e.chatId)) load(e.chatId);
  } else if (e.kind == MessagingEvent::Kind::ChatChanged) {
    for (const QString& chatId : _entries.keys()) load(chatId);
  }
}

const AsyncValue<GroupInfo>& GroupInfoNotifier::state(const QString& chatId) {
  if (!_entries.contains(chatId)) {
    _entries.insert(chatId, Entry{});
    load(chatId);
  }
  // Looked up again because load() emits `changed`, and a listener may have altered the hash. The
  // reference is good only until the hash next changes.
  return _entries[chatId].state;
}

void GroupInfoNotifier::discard(const QString& chatId) {
  if (!_entries.remove(chatId)) return;
  emit changed(chatId);
}

// Only reads: unlike state(), it starts no load for an unknown chat.
bool GroupInfoNotifier::left(const QString& chatId) const {
  if (!isGroupChatId(chatId)) return false;
  auto e = _entries.constFind(chatId);
  if (e == _entries.constEnd() || e->state.state != AsyncValue<GroupInfo>::State::Data) return false;
  return e->state.value->left;
}

void GroupInfoNotifier::load(const QString& chatId) {
  Entry& entry = _entries[chatId];
  // With loads 4 and 5 under way for one chat, the entry holds 5, so a late reply to 4 is dropped.
  // The counter is shared by all chats and never reset, so an entry discarded and made again
  // cannot match an old reply.
  entry.load = ++_loads;
  entry.state = entry.state.reloading();
  const quint64 token = entry.load;
  const quint64 gen = generation();
  _groups->groupInfo(chatId, guarded<GroupInfo>(this, [this, chatId, token, gen](MessagingResult<GroupInfo> r) {
    auto e = _entries.find(chatId);
    // A discarded entry, a later load or another session: not ours to set.
    if (gen != generation() || e == _entries.end() || e->load != token) return;
    e->state = r ? AsyncValue<GroupInfo>::data(std::move(*r)) : e->state.failed(r.error().message);
    emit changed(chatId);
  }));
  emit changed(chatId);
}

const Provider<MyUserIdNotifier> myUserIdProvider{
    "myUserIdProvider", [](ProviderScope& s) { return std::make_unique<MyUserIdNotifier>(s.read(accountProvider)); }};

const Provider<GroupInfoNotifier> groupInfoProvider{
    "groupInfoProvider",
    [](ProviderScope& s) {
      return std::make_unique<GroupInfoNotifier>(s.read(messagingSessionProvider),
                                                 s.read(groupsPortProvider));
    }};

}  // namespace orlind::app
