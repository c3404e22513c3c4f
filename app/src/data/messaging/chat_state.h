#pragma once

#include <QHash>
#include <algorithm>
#include <utility>
#include <QMetaObject>
#include <QObject>
#include <optional>
#include <vector>

#include "shell/property_watch.h"
#include "shell/state/provider.h"
#include "data/messaging/messaging_clock.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

// A chat's last message time in ms; a chat without messages counts as the epoch.
qint64 lastAtMs(const ChatSummary& c);

// Stable sort of the chats by a key computed once per chat (a time's conversion is too dear to
// repeat in every comparison); `before` compares two keys. Chats already in order are left
// where they are.
template <class Key, class Before>
void sortChatsByKey(std::vector<ChatSummary>& chats, Key key, Before before) {
  using K = decltype(key(std::declval<const ChatSummary&>()));
  std::vector<std::pair<K, size_t>> keys;
  keys.reserve(chats.size());
  for (size_t i = 0; i < chats.size(); ++i) keys.emplace_back(key(chats[i]), i);
  const auto inOrder = [&keys, &before] {
    for (size_t i = 1; i < keys.size(); ++i) {
      if (before(keys[i].first, keys[i - 1].first)) return false;
    }
    return true;
  };
  if (inOrder()) return;
  std::stable_sort(keys.begin(), keys.end(),
                   [&before](const auto& a, const auto& b) { return before(a.first, b.first); });
  std::vector<ChatSummary> sorted;
  sorted.reserve(chats.size());
  for (const auto& k : keys) sorted.push_back(std::move(chats[k.second]));
  chats = std::move(sorted);
}

// Ordered for display: pinned first, then newest last message (a chat
// without one counts as the epoch).
std::vector<ChatSummary> sortChats(std::vector<ChatSummary> chats);
// The badge count: unread messages of the chats that are not muted.
int unreadTotal(const std::vector<ChatSummary>& chats);
// The contacts offered when picking people: a contact without a phone only
// when a one-to-one chat with it exists; with `people`, no bots.
std::vector<Contact> pickableContacts(const std::vector<Contact>& contacts,
                                      const std::vector<ChatSummary>* chats, bool people = false);

// Base of the holders built over the messaging session in use: rebuilt (subscription
// dropped, state reloaded) whenever the session is replaced.
class SessionWatcher : public QObject {
  Q_OBJECT
 public:
  explicit SessionWatcher(MessagingSession& session, QObject* parent = nullptr);

 protected:
  // Called at construction (after the subclass finished) and on every rebuild.
  void start();
  virtual void build() = 0;
  virtual void onEvent(const MessagingEvent&) {}
  quint64 generation() const { return _generation; }
  MessagingSession& session() const { return _session; }

 private:
  MessagingSession& _session;
  QMetaObject::Connection _events;
  quint64 _generation = 0;
};

// The chat list, sorted by the last message's time, newest first. The first load reads the
// start of the list before the whole of it: the chat list shows that start (firstRows) until
// the whole list is there; everything else waits for the whole list.
class ChatListNotifier : public SessionWatcher {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool hasValue READ hasValue NOTIFY hasValueChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
 public:
  ChatListNotifier(MessagingSession& session, SessionPort<ChatListPort>& chats, QObject* parent = nullptr);
  const AsyncValue<std::vector<ChatSummary>>& state() const { return _state; }
  bool loading() const { return _state.isLoading(); }
  bool hasValue() const { return _state.hasValue(); }
  QString error() const { return _state.state == decltype(_state)::State::Error ? _state.error : QString(); }
  // The failure shown is that the keychain holds no account (it says so, and what to do).
  bool noAccount() const { return !error().isEmpty() && _noAccount; }
  // The chat's entry in the whole list, or in its start while only that is there.
  const ChatSummary* find(const QString& chatId) const;
  // Before the whole list: the start of it the repository gave first (see ChatListStart),
  // in the list's order, else null. Null again once the whole list is there.
  const std::vector<ChatSummary>* firstRows() const { return _first ? &*_first : nullptr; }
  // With firstRows: the archived chats of the whole list.
  int firstArchived() const { return _firstArchived; }
  // How many chats the start of the list holds at most: more than a tall window shows.
  static constexpr int kFirstRows = 40;

  // Reloads now; a failure never replaces a list already shown.
  Q_INVOKABLE void refresh();
  // Reloads one chat's entry (its read state, last message, flags) and moves it to its place;
  // an entry that did not change signals nothing. A chat not listed yet, or no longer listed,
  // and a whole reload under way reload the whole list.
  void refreshChat(const QString& chatId);
  // During `changed`: the one chat whose entry alone changed, else empty (anything may have).
  const QString& changedChat() const { return _changedChat; }
  // Forgets the state and loads as if new (the retry of the first load).
  Q_INVOKABLE void invalidate();
  int loadsStarted() const { return _started; }

 signals:
  void changed();
  void loadingChanged();
  void hasValueChanged();
  void errorChanged();

 protected:
  void build() override;
  void onEvent(const MessagingEvent& e) override;

 private:
  void load();
  void loadStart();
  void applyChat(const QString& chatId, ChatSummary chat);
  AsyncValue<std::vector<ChatSummary>> _state;
  std::optional<std::vector<ChatSummary>> _first;
  int _firstArchived = 0;
  bool _noAccount = false;  // the failure shown is MessagingError::Kind::NoAccount
  quint64 _started = 0;
  // Sequence of the newest load whose result was applied: an older load that
  // finishes later never overwrites it.
  quint64 _applied = 0;
  // Sequences of the newest whole load started and of the newest one finished, whatever
  // its result: a whole load is under way while the first is the greater.
  quint64 _wholeStarted = 0;
  quint64 _wholeSettled = 0;
  // The newest one-chat read started, by chat: an older one finishing later is dropped.
  QHash<QString, quint64> _chatReads;
  SessionPort<ChatListPort>& _chats;
  QString _changedChat;
  PropertyWatch _watch{this, &staticMetaObject};
};

// Typing and message updates arrive in bursts: at most one chat-list refresh
// per 50 ms for them.
class ChatListLiveUpdates : public SessionWatcher {
  Q_OBJECT
 public:
  static constexpr int kCoalesceMs = 50;
  ChatListLiveUpdates(MessagingSession& session, ChatListNotifier& list,
                      std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);
  ~ChatListLiveUpdates() override;

 protected:
  void build() override;
  void onEvent(const MessagingEvent& e) override;

 private:
  ChatListNotifier& _list;
  std::shared_ptr<SimulationClock> _clock;
  std::optional<SimulationClock::TimerId> _timer;
};

// Drafts by chat, in memory only.
class DraftsNotifier : public SessionWatcher {
  Q_OBJECT
 public:
  explicit DraftsNotifier(MessagingSession& session, QObject* parent = nullptr);
  const QHash<QString, QString>& drafts() const { return _drafts; }
  Q_INVOKABLE QString draftOf(const QString& chatId) const { return _drafts.value(chatId); }
  // A text blank after trimming clears the draft; the same text changes nothing.
  Q_INVOKABLE void set(const QString& chatId, const QString& text);
 signals:
  void changed();

 protected:
  void build() override;

 private:
  QHash<QString, QString> _drafts;
};

// Whether the messenger's link is up.
class ConnectionNotifier : public SessionWatcher {
  Q_OBJECT
  Q_PROPERTY(bool connected READ connected NOTIFY changed)
 public:
  ConnectionNotifier(MessagingSession& session, SessionPort<ServiceLinkPort>& link,
                     QObject* parent = nullptr);
  bool connected() const { return _connected; }
 signals:
  void changed();

 protected:
  void build() override;
  void onEvent(const MessagingEvent& e) override;

 private:
  SessionPort<ServiceLinkPort>& _link;
  bool _connected = false;
};

// The contacts, reloaded on every chat change; a failure keeps a loaded list.
class ContactsNotifier : public SessionWatcher {
  Q_OBJECT
 public:
  ContactsNotifier(MessagingSession& session, SessionPort<PeoplePort>& people,
                   QObject* parent = nullptr);
  const AsyncValue<std::vector<Contact>>& state() const { return _state; }
  void refresh();
 signals:
  void changed();

 protected:
  void build() override;
  void onEvent(const MessagingEvent& e) override;

 private:
  SessionPort<PeoplePort>& _people;
  AsyncValue<std::vector<Contact>> _state;
  quint64 _started = 0;
  quint64 _applied = 0;
};

extern const Provider<ChatListNotifier> chatListProvider;
extern const Provider<ChatListLiveUpdates> chatListLiveUpdatesProvider;
extern const Provider<DraftsNotifier> draftsProvider;
extern const Provider<ConnectionNotifier> connectionProvider;
extern const Provider<ContactsNotifier> contactsProvider;

}  // namespace orlind::app
