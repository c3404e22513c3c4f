#pragma once

// Meeting reminders, and the clock behind every meeting decision.
//
// Every meeting card that reaches this device and that the person has not declined
// gets six reminders (a day, 3 hours and an hour before, 15 and 5 minutes before, and
// at the start), shown as desktop notifications while the app runs. The plan is kept
// in the preferences ("meeting_reminders_v1") so that a restart arms again what is
// still ahead; what was missed while the app was closed is dropped, never shown late.

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shell/simulation_clock.h"
#include "shell/state/provider.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {

class L10n;
class SharedPreferences;

// The "now" of the meeting screens, lists and planners: the system's clock unless
// a test or the demo replaces it.
class MeetingClock : public QObject {
  Q_OBJECT
 public:
  using Now = std::function<QDateTime()>;
  explicit MeetingClock(Now now = {}, QObject* parent = nullptr);
  QDateTime now() const { return _now(); }
  const Now& function() const { return _now; }
  void setNow(Now now);

 private:
  Now _now;
};

extern const Provider<MeetingClock> meetingClockProvider;

enum class MeetingReminderKind { day, hours3, hour, soon, min5, start };

inline constexpr MeetingReminderKind kMeetingReminderKinds[] = {
    MeetingReminderKind::day,  MeetingReminderKind::hours3, MeetingReminderKind::hour,
    MeetingReminderKind::soon, MeetingReminderKind::min5,   MeetingReminderKind::start};

// "day", "hours3", ... as stored.
QString meetingReminderKindName(MeetingReminderKind kind);
std::optional<MeetingReminderKind> meetingReminderKindOf(const QString& name);
// How long before the start the reminder comes, in seconds.
qint64 meetingReminderOffsetS(MeetingReminderKind kind);

struct MeetingReminder {
  int id = 0;
  QString messageId;
  QString chatId;
  MeetingReminderKind kind = MeetingReminderKind::start;
  QDateTime at;  // UTC
  QString title;
  QString body;

  // {"id", "messageId", "chatId", "kind", "at" (ms since the epoch), "title", "body"}.
  QJsonObject toJson() const;
  // None unless every key is there with a value of its type and a known kind.
  static std::optional<MeetingReminder> fromJson(const QJsonValue& value);
  bool operator==(const MeetingReminder& o) const;
};

// The notification id of one kind of one message, the same on every run and after
// every edit: FNV-1a over the UTF-16 units of "meeting:<id>:<kind>", kept to 31 bits,
// never 0 or 1.
int meetingReminderId(const QString& messageId, MeetingReminderKind kind);

// The reminders wanted now for a message: none without a card, for a deleted message
// or a cancelled card, or when the person answered "Can't"; of the rest those still
// strictly ahead of `now`. The body names the topic only when `preview` is on.
std::vector<MeetingReminder> remindersFor(const ChatMessage& message, const L10n& l10n,
                                          const std::optional<QString>& ownUserId,
                                          const QDateTime& now, bool preview, const QString& title);

using MeetingReminderPlan = std::map<QString, std::vector<MeetingReminder>>;

// The stored plan's text. Reading keeps every reminder that decodes: one entry that does
// not (a kind from a later version, a damaged value) is left out, not the whole plan.
QString encodeMeetingReminderPlan(const MeetingReminderPlan& plan);
MeetingReminderPlan decodeMeetingReminderPlan(const std::optional<QString>& text,
                                              int* skipped = nullptr);
QString meetingRemindersPreferenceKey();

// Arms and cancels the notifications of reminders; `tapped` carries the chat id of
// a reminder the person clicked.
class MeetingReminderScheduler : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void schedule(const MeetingReminder& reminder) = 0;
  virtual void cancel(int id) = 0;

 signals:
  void tapped(const QString& chatId);
};

// Headless runs: shows nothing.
class NoMeetingReminderScheduler final : public MeetingReminderScheduler {
 public:
  using MeetingReminderScheduler::MeetingReminderScheduler;
  void schedule(const MeetingReminder&) override {}
  void cancel(int) override {}
};

// One one-shot timer per reminder id while the app runs; a reminder whose time has
// passed is not shown.
class InAppMeetingReminderScheduler final : public MeetingReminderScheduler {
  Q_OBJECT
 public:
  using Show = std::function<void(const MeetingReminder&, std::function<void()> tap)>;
  explicit InAppMeetingReminderScheduler(Show show,
                                         std::shared_ptr<SimulationClock> clock = nullptr,
                                         QObject* parent = nullptr);
  ~InAppMeetingReminderScheduler() override;
  void schedule(const MeetingReminder& reminder) override;
  void cancel(int id) override;
  void dispose();
  size_t armed() const { return _timers.size(); }

 private:
  Show _show;
  std::shared_ptr<SimulationClock> _clock;
  std::map<int, SimulationClock::TimerId> _timers;
};

// Keeps the armed and the stored reminders in line with what each message wants.
class MeetingReminderPlanner {
 public:
  MeetingReminderPlanner(MeetingReminderScheduler& scheduler,
                         std::shared_ptr<SharedPreferences> prefs, MeetingClock::Now now);
  MeetingReminderPlan plan() const;
  // Arms the wanted reminders that are new or changed; a stored one no longer wanted is
  // cancelled and dropped when `withdraw` is set or its time is still ahead, else kept.
  void sync(const QString& messageId, const std::vector<MeetingReminder>& wanted, bool withdraw);
  // Arms the stored reminders still ahead and drops the others.
  void restore();
  void forget(const QString& messageId);
  // Cancels every stored reminder's notification and leaves the plan stored.
  void disarm();

 private:
  void save(const MeetingReminderPlan& plan);
  MeetingReminderScheduler& _scheduler;
  std::shared_ptr<SharedPreferences> _prefs;
  MeetingClock::Now _now;
};

class AccountNotifier;
class ChatListNotifier;
class MessagingSession;
class SettingsNotifier;

// While an account is signed in: plans the reminders of every meeting message the
// session reports, restores the stored plan at the start, and opens the chat of a
// clicked reminder. Planner work runs one job after the other; a failed job is logged
// ("meeting reminders: ...") and the next one runs.
class MeetingRemindersWiring : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    AccountNotifier& account;
    MessagingSession& session;
    MeetingReminderScheduler& scheduler;
    ChatListNotifier& chats;
    std::shared_ptr<SharedPreferences> prefs;
    MeetingClock& clock;
    std::function<bool()> preview;                      // the notification preview switch
    std::function<std::shared_ptr<const L10n>()> l10n;  // the catalogue outside any screen
    std::function<void(const QString& route)> open;     // the router
  };
  explicit MeetingRemindersWiring(Parts parts, QObject* parent = nullptr);
  ~MeetingRemindersWiring() override;

 private:
  void rebuild();
  void onEvent(const MessagingEvent& e);
  void planMessage(const ChatMessage& m);
  QString titleOf(const QString& chatId, const L10n& l10n, bool preview) const;
  void run(const std::function<void(MeetingReminderPlanner&)>& job);

  Parts _p;
  std::unique_ptr<MeetingReminderPlanner> _planner;
  QMetaObject::Connection _events;
  QMetaObject::Connection _taps;
};

// The scheduler of this run: none under the headless platform, else the in-app one
// over the desktop notifier.
class MeetingReminderSchedulerHolder : public QObject {
  Q_OBJECT
 public:
  explicit MeetingReminderSchedulerHolder(std::unique_ptr<MeetingReminderScheduler> scheduler,
                                          QObject* parent = nullptr);
  ~MeetingReminderSchedulerHolder() override;
  MeetingReminderScheduler& scheduler() const { return *_scheduler; }

 private:
  std::unique_ptr<MeetingReminderScheduler> _scheduler;
};

extern const Provider<MeetingReminderSchedulerHolder> meetingReminderSchedulerProvider;
extern const Provider<MeetingRemindersWiring> meetingRemindersProvider;

}  // namespace orlind::app
