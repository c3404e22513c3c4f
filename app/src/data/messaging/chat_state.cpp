/*
 * Keeps the chat list, drafts, connection state and contacts in step with the messaging session.
 * Each notifier is a `SessionWatcher`: when the session changes, `start` raises the generation,
 * reconnects the events and has the notifier `build` its state anew. Answers of asynchronous reads
 * are tested against the generation, to drop those of an earlier session, and against sequence
 * numbers, to drop those overtaken by newer reads. The chat list shows a few first rows, then the
 * whole list, and afterwards re-reads single entries where that is enough.
 */
#include "data/messaging/chat_state.h"

#include <algorithm>
#include <functional>

namespace orlind::app {

namespace {
using Kind = MessagingEvent::Kind;
}  // namespace

// A chat with no last time counts as 0 and so falls behind the dated ones when sorted newest
// first.
qint64 lastAtMs(const ChatSummary& c) { return c.lastAt ? c.lastAt->toMSecsSinceEpoch() : 0; }

std::vector<ChatSummary> sortChats(std::vector<ChatSummary> chats) {
  sortChatsByKey(
      chats, [](const ChatSummary& c) { return std::pair<bool, qint64>(c.pinned, lastAtMs(c)); },
      [](const std::pair<bool, qint64>& a, const std::pair<bool, qint64>& b) {
        // Pinned chats go first and time decides within each group. `ChatListNotifier` sorts by
        // time alone, so its own order does not reflect pinning.
        if (a.first != b.first) return a.first;
        return a.second > b.second;
      });
  return chats;
}

int unreadTotal(const std::vector<ChatSummary>& chats) {
  int total = 0;
  for (const ChatSummary& c : chats) {
    if (!c.muted) total += c.unread;
  }
  return total;
}

std::vector<Contact> pickableContacts(const std::vector<Contact>& contacts,
                                      const std::vector<ChatSummary>* chats, bool people) {
  QHash<QString, const ChatSummary*> direct;
  if (chats) {
    for (const ChatSummary& c : *chats) {
      // A direct chat is looked up by the contact's user id below, which works because its chat id
      // is compared with that id; group chats are kept out.
      if (!c.group) direct.insert(c.id, &c);
    }
  }
  std::vector<Contact> out;
  for (const Contact& c : contacts) {
    const ChatSummary* chat = direct.value(c.userId, nullptr);
    // A contact without a phone number is offered only when a direct chat exists. With null
    // `chats`, only contacts with a number remain and bots cannot be told apart.
    if (c.phone.isEmpty() && !chat) continue;
    if (people && chat && chat->bot) continue;
    out.push_back(c);
  }
  return out;
}

// ---- SessionWatcher ---------------------------------------------------------

SessionWatcher::SessionWatcher(MessagingSession& session, QObject* parent)
    : QObject(parent), _session(session) {
  // Only connects here. Each derived constructor calls `start` itself, because a call from this
  // constructor would not reach the derived `build`.
  connect(&session, &MessagingSession::changed, this, [this] { start(); });
}

void SessionWatcher::start() {
  // Raised before `build`, so that answers still on their way from the earlier session fail their
  // generation check.
  ++_generation;
  // Without this, a session that keeps the same events object would have each event handled twice.
  disconnect(_events);
  _events = connect(&_session.events(), &MessagingEvents::event, this,
                    [this](const MessagingEvent& e) { onEvent(e); });
  build();
}

// ---- ChatListNotifier -------------------------------------------------------

ChatListNotifier::ChatListNotifier(MessagingSession& session, SessionPort<ChatListPort>& chats,
                                   QObject* parent)
    : SessionWatcher(session, parent), _chats(chats) {
  _watch.look();
  start();
}

void ChatListNotifier::build() {
  _state = AsyncValue<std::vector<ChatSummary>>::loading();
  _first.reset();
  _firstArchived = 0;
  _applied = _started;  // results of the previous repository no longer apply
  // Whole loads of the earlier session return at the generation check and never settle; unless
  // they are counted as settled here, `refreshChat` would take them as still under way.
  _wholeSettled = _started;
  _chatReads.clear();
  _watch.signalChanges();
  emit changed();
  loadStart();
}

void ChatListNotifier::loadStart() {
  // The start is read alone first: read beside the whole list, it would wait for it. The
  // whole list is read when the start is there, unless a change asked for it meanwhile.
  const quint64 seq = ++_started;
  const quint64 gen = generation();
  _chats->listChatStart(kFirstRows, guarded<ChatListStart>(this, [this, seq, gen](MessagingResult<ChatListStart> r) {
    if (gen != generation()) return;
    // The start is shown only while nothing better has come: a whole list or a failure that
    // arrived first stays. The rows go to `_first` and the state remains loading. An empty start
    // is not shown, so the list stays loading until the whole read answers.
    if (r && _state.isLoading() && !_state.hasValue() && !r->chats.empty()) {
      std::vector<ChatSummary> start = std::move(r->chats);
      sortChatsByKey(start, lastAtMs, std::greater<qint64>());
      _first = std::move(start);
      _firstArchived = r->archived;
      _watch.signalChanges();
      emit changed();
    }
    // Runs after a failed start too. If the start had number 5 and a change began a whole load as
    // 6, that load serves and no second one is made.
    if (_wholeStarted < seq) load();
  }));
}

void ChatListNotifier::onEvent(const MessagingEvent& e) {
  switch (e.kind) {
    case Kind::ChatChanged:
      refresh();
      break;
    case Kind::ChatRead:
    case Kind::MessageRemoved:
    case Kind::MessageStatusChanged:
    case Kind::MessageAdded:
      // These touch one chat's entry; an event that does not say which reloads everything.
      if (const QString chat = e.chatOf(); chat.isEmpty()) {
        refresh();
      } else {
        refreshChat(chat);
      }
      break;
    case Kind::GroupChanged:
      // A listed group's name, photo or size may have changed with no line of its own: a
      // group's new chat after a move is listed by its first line, before its record comes.
      if (const QString chat = e.chatOf(); !chat.isEmpty() && find(chat)) refreshChat(chat);
      break;
    default:
      break;
  }
}

void ChatListNotifier::refresh() { load(); }

void ChatListNotifier::refreshChat(const QString& chatId) {
  // Before the first list, or with a whole load under way that may have read the chat before
  // its change, only a whole load started now is sure to hold the change.
  if (!_state.hasValue() || _wholeStarted > _wholeSettled || !find(chatId)) return load();
  // Chat reads and whole loads draw from one counter, so their ages can be compared: a chat read
  // numbered 6 is dropped once whole list 7 is shown.
  const quint64 seq = ++_started;
  const quint64 gen = generation();
  _chatReads.insert(chatId, seq);
  _chats->listedChat(chatId, guarded<std::optional<ChatSummary>>(
      this, [this, seq, gen, chatId](MessagingResult<std::optional<ChatSummary>> r) {
        // Only the newest read of a chat counts; an earlier one finds a different number stored
        // and gives way.
        if (gen != generation() || _chatReads.value(chatId) != seq) return;
        _chatReads.remove(chatId);
        if (seq <= _applied) return;  // a whole list read later is shown already
        // On a failure, or when the chat has left the list, a single entry cannot be put in place.
        // The `find` here also gives `applyChat` the listed entry it relies on.
        if (!r || !*r || !find(chatId)) return load();
        applyChat(chatId, std::move(**r));
      }));
}

// Needs a loaded list that holds the chat, as the search result is used unchecked. It does not
// advance `_applied`, since that would discard reads of other chats that started earlier and
// answer later.
void ChatListNotifier::applyChat(const QString& chatId, ChatSummary chat) {
  std::vector<ChatSummary>& list = *_state.value;
  auto at = std::find_if(list.begin(), list.end(), [&](const ChatSummary& c) { return c.id == chatId; });
  if (*at == chat) return;
  const qint64 was = lastAtMs(*at);
  const qint64 now = lastAtMs(chat);
  *at = std::move(chat);
  if (now != was) {
    // Newest first; a moved chat goes ahead of the chats of the same time.
    auto to = std::find_if(list.begin(), list.end(), [&](const ChatSummary& c) {
      // Finds the first other chat that is not newer. The entry itself is skipped because its time
      // already equals `now`.
      return &c != &*at && lastAtMs(c) <= now;
    });
    // With times 50, 40, 30, changing the first to 35 stops at the 30 and rotates it down to give
    // 40, 35, 30; changing the last to 60 stops at the 50 and rotates it up to the front.
    if (to > at) {
      std::rotate(at, at + 1, to);
    } else {
      std::rotate(to, at, at + 1);
    }
  }
  // Set only while the signals run, so that directly connected handlers can tell a change of one
  // entry from a change of the whole list.
  _changedChat = chatId;
  _watch.signalChanges();
  emit changed();
  _changedChat.clear();
}

void ChatListNotifier::invalidate() { build(); }

void ChatListNotifier::load() {
  const quint64 seq = ++_started;
  _wholeStarted = seq;
  const quint64 gen = generation();
  _chats->listChats(guarded<std::vector<ChatSummary>>(
      this, [this, seq, gen](MessagingResult<std::vector<ChatSummary>> r) {
        if (gen != generation()) return;
        // Settled on failure as well; otherwise a failed load would look forever under way and
        // turn every single-chat refresh into a whole load.
        _wholeSettled = std::max(_wholeSettled, seq);
        // If load 4 answers before load 3, `_applied` is 4 and the late answer of 3 is ignored.
        if (seq <= _applied) return;
        if (r) {
          std::vector<ChatSummary> list = std::move(*r);
          sortChatsByKey(list, lastAtMs, std::greater<qint64>());
          _applied = seq;
          _state = AsyncValue<std::vector<ChatSummary>>::data(std::move(list));
          _first.reset();
        } else if (!_state.hasValue()) {
          // Only a start is shown: the failure shows instead, with its retry.
          _applied = seq;
          _state = _state.failed(r.error().message);
          _noAccount = r.error().kind == MessagingError::Kind::NoAccount;
          _first.reset();
        } else {
          // `_applied` stays as it was, so an older load that still succeeds may yet be shown.
          return;  // the list shown stays
        }
        _watch.signalChanges();
        emit changed();
      }));
}

// Searches the first rows until the whole list is there. The pointer leads into the stored list,
// so it must not be kept across a change of that list.
const ChatSummary* ChatListNotifier::find(const QString& chatId) const {
  const std::vector<ChatSummary>* chats = _state.value ? &*_state.value : firstRows();
  if (!chats) return nullptr;
  for (const ChatSummary& c : *chats) {
    if (c.id == chatId) return &c;
  }
  return nullptr;
}

// ---- ChatListLiveUpdates ----------------------------------------------------

ChatListLiveUpdates::ChatListLiveUpdates(MessagingSession& session, ChatListNotifier& list,
                                         std::shared_ptr<SimulationClock> clock, QObject* parent)
    : SessionWatcher(session, parent), _list(list), _clock(std::move(clock)) {
  start();
}

ChatListLiveUpdates::~ChatListLiveUpdates() {
  // The scheduled callback captures `this`, so it must not outlive the object.
  if (_timer) _clock->cancel(*_timer);
}

void ChatListLiveUpdates::build() {
  // A reload waiting from the earlier session is dropped, which also lets the first event of the
  // new one schedule its own.
  if (_timer) _clock->cancel(*_timer);
  _timer.reset();
}

void ChatListLiveUpdates::onEvent(const MessagingEvent& e) {
  if (e.kind != Kind::ChatChanged && e.kind != Kind::TypingChanged && e.kind != Kind::MessageUpdated) {
    return;
  }
  // Later events join the waiting reload without postponing it, so a steady stream of them cannot
  // hold the refresh back.
  if (_timer) return;
  _timer = _clock->schedule(kCoalesceMs, [this] {
    // Cleared before the refresh, so that an event raised during it can schedule the next one.
    _timer.reset();
    _list.refresh();
  });
}

// ---- DraftsNotifier ---------------------------------------------------------

DraftsNotifier::DraftsNotifier(MessagingSession& session, QObject* parent)
    : SessionWatcher(session, parent) {
  start();
}

void DraftsNotifier::build() {
  if (_drafts.isEmpty()) return;
  _drafts.clear();
  emit changed();
}

void DraftsNotifier::set(const QString& chatId, const QString& text) {
  // Text of nothing but white space means no draft. Other text is stored as typed, untrimmed, and
  // setting what is already there signals nothing.
  const bool clear = text.trimmed().isEmpty();
  if (clear ? !_drafts.contains(chatId) : _drafts.value(chatId) == text && _drafts.contains(chatId)) {
    return;
  }
  QHash<QString, QString> next = _drafts;
  if (clear) {
    next.remove(chatId);
  } else {
    next.insert(chatId, text);
  }
  _drafts = std::move(next);
  emit changed();
}

// ---- ConnectionNotifier -----------------------------------------------------

ConnectionNotifier::ConnectionNotifier(MessagingSession& session, SessionPort<ServiceLinkPort>& link,
                                       QObject* parent)
    : SessionWatcher(session, parent), _link(link) {
  start();
}

void ConnectionNotifier::build() {
  // Asked directly, because events only report later changes.
  _connected = _link->connected();
  emit changed();
}

void ConnectionNotifier::onEvent(const MessagingEvent& e) {
  if (e.kind != Kind::ConnectionChanged || e.connected == _connected) return;
  _connected = e.connected;
  emit changed();
}

// ---- ContactsNotifier -------------------------------------------------------

ContactsNotifier::ContactsNotifier(MessagingSession& session, SessionPort<PeoplePort>& people,
                                   QObject* parent)
    : SessionWatcher(session, parent), _people(people) {
  start();
}

void ContactsNotifier::build() {
  _state = AsyncValue<std::vector<Contact>>::loading();
  // Lists requested before this point can no longer be applied; the loading state is announced
  // before the new request goes out.
  _applied = _started;
  emit changed();
  refresh();
}

void ContactsNotifier::onEvent(const MessagingEvent& e) {
  if (e.kind == Kind::ChatChanged) refresh();
}

void ContactsNotifier::refresh() {
  const quint64 seq = ++_started;
  const quint64 gen = generation();
  _people->listContacts(
      guarded<std::vector<Contact>>(this, [this, seq, gen](MessagingResult<std::vector<Contact>> r) {
        if (gen != generation() || seq <= _applied) return;
        if (r) {
          _state = AsyncValue<std::vector<Contact>>::data(std::move(*r));
        } else if (!_state.hasValue()) {
          _state = _state.failed(r.error().message);
        } else {
          // A failed reload leaves the shown contacts in place and `_applied` untouched, so an
          // older answer that succeeds still counts.
          return;
        }
        _applied = seq;
        emit changed();
      }));
}

// ---- providers ----------------------------------------------------------------

const Provider<ChatListNotifier> chatListProvider{
    "chatListProvider", [](ProviderScope& s) {
      return std::make_unique<ChatListNotifier>(s.read(messagingSessionProvider),
                                                s.read(chatListPortProvider));
    }};

const Provider<ChatListLiveUpdates> chatListLiveUpdatesProvider{
    "chatListLiveUpdatesProvider", [](ProviderScope& s) {
      // The clock is handed over as a shared pointer because the watcher's destructor still uses
      // it to cancel its timer.
      return std::make_unique<ChatListLiveUpdates>(s.read(messagingSessionProvider),
                                                   s.read(chatListProvider),
                                                   s.read(messagingClockProvider).shared());
    }};

const Provider<DraftsNotifier> draftsProvider{
    "draftsProvider", [](ProviderScope& s) {
      return std::make_unique<DraftsNotifier>(s.read(messagingSessionProvider));
    }};

const Provider<ConnectionNotifier> connectionProvider{
    "connectionProvider", [](ProviderScope& s) {
      return std::make_unique<ConnectionNotifier>(s.read(messagingSessionProvider),
                                                  s.read(serviceLinkPortProvider));
    }};

const Provider<ContactsNotifier> contactsProvider{
    "contactsProvider", [](ProviderScope& s) {
      return std::make_unique<ContactsNotifier>(s.read(messagingSessionProvider),
                                                s.read(peoplePortProvider));
    }};

}  // namespace orlind::app
