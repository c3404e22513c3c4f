#pragma once

// The conferences of the Calls tab: every conference that has not ended, soonest first,
// then per chat the last one that ended, most recently ended first, until the person
// archives it. Conferences are meeting cards with the conference flag in group chats.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shell/simulation_clock.h"
#include "shell/state/provider.h"
#include "shell/window_rest.h"
#include "data/meetings/conference_by_chat.h"
#include "data/messaging/chat_state.h"

namespace orlind::app {

class AccountNotifier;
class MeetingClock;
class SharedPreferences;

// A message with a conference card that is not deleted, in a group chat.
bool isConferenceCard(const ChatMessage& m);

// Whether ended conferences go to the archive on their own after the kept hours. Off:
// nothing in the app turns it on; tests do.
class ConferenceAutoArchive : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool on() const { return _on; }
  void setOn(bool on) { _on = on; }

 private:
  bool _on = false;
};

class UpcomingMeetingsNotifier : public SessionWatcher {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 100;
  static constexpr int kMaxPages = 30;
  static constexpr int kRememberedPerChat = 5;
  static constexpr int kMaxArchived = 500;
  static constexpr int kDefaultKeepHours = 24;
  // The first scan reads a page from every group chat: it waits until the window has gone this
  // long without a frame (the start's own frames come first), or this long at most.
  static constexpr int kRestIdleMs = 50;
  static constexpr int kMostRestWaitMs = 4000;

  struct Parts {
    MessagingSession& session;
    SessionPort<MessagesPort>& messages;
    SessionPort<ChatListPort>& chatList;  // archives and un-archives the conference chats
    AccountNotifier& account;
    ChatListNotifier& chats;
    std::shared_ptr<SharedPreferences> prefs;
    MeetingClock& clock;
    std::shared_ptr<SimulationClock> timers;  // the refresh timer
    ConferenceAutoArchive& autoArchive;
    // The window whose rest the first scan waits for; none (no window yet): it runs at once.
    std::function<QQuickWindow*()> window = {};
  };
  explicit UpcomingMeetingsNotifier(Parts parts, QObject* parent = nullptr);
  ~UpcomingMeetingsNotifier() override;

  // The list: loading until the first scan is through, then its messages.
  const AsyncValue<std::vector<ChatMessage>>& state() const { return _state; }
  // Scans the chats again from scratch (the Calls tab's pull to refresh).
  void invalidate() { start(); }

  // Archives the conference's chat; false when the session refused.
  void archive(const ChatMessage& conference, std::function<void(bool)> done = {});
  // Un-archives it; the session's error is passed on.
  void unarchive(const ChatMessage& conference, DoneReply done = {});
  int keepHours() const;
  void setKeepHours(int hours);

  // Whether the refresh timer is armed, and when it fires (tests).
  std::optional<QDateTime> refreshAt() const { return _timerAt; }

 signals:
  void changed();

 protected:
  void build() override;
  void onEvent(const MessagingEvent& e) override;

 private:
  struct Scan;
  void startScan(quint64 generation);
  void scanChat(std::shared_ptr<Scan> scan);
  void scanPage(std::shared_ptr<Scan> scan, std::optional<QString> beforeId, int page);
  void finish(quint64 generation);
  void remember();
  QHash<QString, QStringList> known() const;
  std::vector<ChatMessage> live();
  void publish();
  QStringList archived() const;
  void markArchived(const QString& messageId, bool archived);
  void stopTimer();

  Parts _p;
  std::map<QString, ChatMessage> _cards;
  AsyncValue<std::vector<ChatMessage>> _state;
  QSet<QString> _archiving;
  std::optional<SimulationClock::TimerId> _timer;
  std::optional<QDateTime> _timerAt;
  QMetaObject::Connection _resume;
  QMetaObject::Connection _chatsLoaded;
  WindowRest _rest{kRestIdleMs, kMostRestWaitMs};
  bool _waitedForRest = false;
};

// The chat list's badges: per chat the card of the first conference this list shows for it.
class ConferenceByChatNotifier : public ConferenceByChatPort {
  Q_OBJECT
 public:
  explicit ConferenceByChatNotifier(UpcomingMeetingsNotifier& upcoming, QObject* parent = nullptr);
  const QHash<QString, MeetingCard>& cards() const override { return _cards; }

 private:
  void update();
  UpcomingMeetingsNotifier& _upcoming;
  QHash<QString, MeetingCard> _cards;
};

// What was chosen for a conference when it was scheduled: the secretary, experts, video.
struct ConferenceAssistantsPlan {
  bool secretary = false;
  QStringList experts;
  bool video = false;
  bool any() const { return secretary || !experts.isEmpty() || video; }
  bool operator==(const ConferenceAssistantsPlan&) const = default;
};

// The plans per conference chat, in "conference_assistants_v1".
class ConferenceAssistantsStore : public QObject {
  Q_OBJECT
 public:
  explicit ConferenceAssistantsStore(std::shared_ptr<SharedPreferences> prefs,
                                     QObject* parent = nullptr);
  // A plan with nothing chosen removes the chat's entry.
  void save(const QString& chatId, const ConferenceAssistantsPlan& plan);
  std::optional<ConferenceAssistantsPlan> of(const QString& chatId) const;

 private:
  std::shared_ptr<SharedPreferences> _prefs;
};

QString conferenceCardsPreferenceKey();
QString conferenceArchivedPreferenceKey();
QString conferenceKeepHoursPreferenceKey();
QString conferenceAssistantsPreferenceKey();

extern const Provider<ConferenceAutoArchive> conferenceAutoArchiveProvider;
extern const Provider<UpcomingMeetingsNotifier> upcomingMeetingsProvider;
extern const Provider<ConferenceAssistantsStore> conferenceAssistantsProvider;

// Makes this list's badges by chat the conference port of `scope` (the app does, before the
// first screen).
void installConferenceByChat(ProviderScope& scope);

}  // namespace orlind::app
