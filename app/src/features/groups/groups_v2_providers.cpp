/*
 * Keeps one groups-v2 client matched to the messaging session and fans its feeds out to notifiers
 * that the screens read. A session change makes the holder swap the client and then signal, and
 * each notifier built over the holder drops what the old client told it. Info and server support
 * are followed again at once, while member lists are loaded again when next asked for. The
 * notifiers keep references to the holder, so it must outlive them.
 */
#include "features/groups/groups_v2_providers.h"

#include <QPointer>

#include "data/messaging/messaging_clock.h"
#include "data/groups/group_providers.h"
#include "data/messaging/core_groups_v2.h"
#include "data/messaging/messaging_demo.h"

namespace orlind::app {

// ---- the client -------------------------------------------------------------------

GroupsV2Holder::GroupsV2Holder(MessagingSession& session, MyUserIdNotifier& myId,
                               std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent), _session(session), _myId(myId), _clock(std::move(clock)) {
  // The first client is built here, because the notifiers call client() in their own constructors
  // or on the first ask.
  rebuild();
  // The rebuild comes before the signal, so a listener that calls client() gets the new one.
  connect(&session, &MessagingSession::changed, this, [this] {
    rebuild();
    emit clientChanged();
  });
}

GroupsV2Holder::~GroupsV2Holder() {
  if (_client) _client->dispose();
}

void GroupsV2Holder::rebuild() {
  // The old client is disposed while the pointer still owns it; the assignment below then destroys
  // it.
  if (_client) _client->dispose();
  if (const auto opening = _session.messengerOpening()) {
    _client = std::make_unique<CoreGroupsV2>(*opening, _myId.value(), _clock);
  } else if (MessagingDemo* demo = _session.demo()) {
    // The signed-in id wins; the demo's own user id stands in only when there is none.
    _client = demo->groupsV2(_myId.value().value_or(_session.myUserId()));
  }
}

// ---- live info --------------------------------------------------------------------

GroupV2InfoNotifier::GroupV2InfoNotifier(GroupsV2Holder& holder, QObject* parent)
    : QObject(parent), _holder(holder) {
  connect(&holder, &GroupsV2Holder::clientChanged, this, [this] {
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
      // Clearing the value first means the new client's first info is signalled even when it
      // equals the old one.
      it.value()->value.reset();
      follow(it.key(), *it.value());
      emit changed(it.key());
    }
  });
}

// Entries live on the heap and are not removed, so the returned reference stays good while the
// hash grows.
const std::optional<GroupV2Info>& GroupV2InfoNotifier::info(const QString& chatId) {
  static const std::optional<GroupV2Info> none;
  if (!isGroupChatId(chatId)) return none;
  auto& entry = _entries[chatId];
  if (!entry) {
    // The entry must be in the hash before follow() runs, since follow() looks it up there for its
    // weak pointer.
    entry = std::make_shared<Entry>();
    follow(chatId, *entry);
  }
  return entry->value;
}

void GroupV2InfoNotifier::follow(const QString& chatId, Entry& entry) {
  QPointer<GroupV2InfoNotifier> self(this);
  std::weak_ptr<Entry> weak = _entries.value(chatId);
  // The old feed is let go before the new one opens; a plain assignment would open the new one
  // first.
  entry.feed.reset();
  entry.feed = _holder.client().watch(chatId, [self, weak, chatId](const GroupV2Info& info) {
    auto e = weak.lock();
    // An info equal to the held one is dropped, so changed means a real difference.
    if (!self || !e || e->value == info) return;
    e->value = info;
    emit self->changed(chatId);
  });
}

// ---- members ----------------------------------------------------------------------

GroupV2MembersNotifier::GroupV2MembersNotifier(GroupsV2Holder& holder, QObject* parent)
    : QObject(parent), _holder(holder) {
  connect(&holder, &GroupsV2Holder::clientChanged, this, [this] {
    // Raising the generation makes answers still on their way from the old client fail the check
    // in state().
    ++_generation;
    // The keys are copied before the clear, so every chat that had an entry can still be
    // signalled.
    const auto chats = _entries.keys();
    _entries.clear();
    for (const QString& chatId : chats) emit changed(chatId);
  });
}

const AsyncValue<QStringList>& GroupV2MembersNotifier::state(const QString& chatId) {
  if (auto it = _entries.find(chatId); it != _entries.end()) return *it;
  // The entry is created before the request, because the callback ignores chats without one. It
  // also keeps later calls from loading again.
  auto& entry = _entries[chatId];
  const quint64 gen = _generation;
  QPointer<GroupV2MembersNotifier> self(this);
  _holder.client().members(chatId, [self, chatId, gen](MessagingResult<QStringList> r) {
    if (!self || gen != self->_generation || !self->_entries.contains(chatId)) return;
    auto& e = self->_entries[chatId];
    e = r ? AsyncValue<QStringList>::data(*r) : e.failed(r.error().message);
    emit self->changed(chatId);
  });
  return entry;
}

// Signals only if something was removed; the next state() call then starts a fresh load.
void GroupV2MembersNotifier::discard(const QString& chatId) {
  if (_entries.remove(chatId)) emit changed(chatId);
}

// ---- server support ---------------------------------------------------------------

GroupsV2ServerNotifier::GroupsV2ServerNotifier(GroupsV2Holder& holder, QObject* parent)
    : QObject(parent), _holder(holder) {
  follow();
  connect(&holder, &GroupsV2Holder::clientChanged, this, [this] {
    // A yes from the old server must not linger, so the value is none until the new client
    // answers.
    _value.reset();
    follow();
    emit changed();
  });
}

void GroupsV2ServerNotifier::follow() {
  QPointer<GroupsV2ServerNotifier> self(this);
  _feed.reset();
  _feed = _holder.client().serverSupport([self](bool on) {
    // None equals neither true nor false, so a first answer of false is signalled too, while a
    // second false is not.
    if (!self || self->_value == on) return;
    self->_value = on;
    emit self->changed();
  });
}

GroupsV2OfferedNotifier::GroupsV2OfferedNotifier(GroupsV2ServerNotifier& server, QObject* parent)
    : QObject(parent), _server(server) {
  // Nothing is stored here: offered() reads the server's value each time, and the signal is passed
  // straight on. It can fire with offered() unchanged, as when the value goes from none to false.
  connect(&server, &GroupsV2ServerNotifier::changed, this, &GroupsV2OfferedNotifier::changed);
}

// ---- providers --------------------------------------------------------------------

const Provider<GroupsV2Holder> groupsV2Provider{
    "groupsV2Provider", [](ProviderScope& s) {
      return std::make_unique<GroupsV2Holder>(s.read(messagingSessionProvider),
                                              s.read(myUserIdProvider),
                                              s.read(messagingClockProvider).shared());
    }};

const Provider<GroupV2InfoNotifier> groupV2InfoProvider{
    "groupV2InfoProvider",
    [](ProviderScope& s) { return std::make_unique<GroupV2InfoNotifier>(s.read(groupsV2Provider)); }};

const Provider<GroupV2MembersNotifier> groupV2MembersProvider{
    "groupV2MembersProvider",
    [](ProviderScope& s) { return std::make_unique<GroupV2MembersNotifier>(s.read(groupsV2Provider)); }};

const Provider<GroupsV2ServerNotifier> groupsV2ServerProvider{
    "groupsV2ServerProvider",
    [](ProviderScope& s) { return std::make_unique<GroupsV2ServerNotifier>(s.read(groupsV2Provider)); }};

const Provider<GroupsV2OfferedNotifier> groupsV2OfferedProvider{
    "groupsV2OfferedProvider",
    [](ProviderScope& s) { return std::make_unique<GroupsV2OfferedNotifier>(s.read(groupsV2ServerProvider)); }};

}  // namespace orlind::app
