/*
 * Turns a meeting card into at most six timed reminders, keeps them as JSON text in the
 * preferences and arms them with a scheduler. A messaging event reaches the wiring, which works
 * out the wanted reminders and hands them to the planner. The planner compares them with the
 * stored plan, tells the scheduler what to arm or cancel, and writes the plan back. It treats a
 * stored, unchanged reminder as armed already, so restore has to run before the first sync. Ids
 * derived from message and kind tie the stored, wanted and armed reminders together.
 */
#include "features/meetings/meeting_reminders.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtGlobal>
#include <cmath>
#include <exception>

#include "shell/desktop_notifications.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/background_service.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "data/router.h"
#include "features/meetings/reminder_banner.h"
#include "l10n_catalogue.h"

namespace orlind::app {

namespace {
QDateTime systemNow() {
  return QDateTime::currentDateTime();
}

// JSON's text of one value, for writing an object with its keys in a fixed order.
QString jsonText(const QJsonValue& v) {
  // QJsonDocument takes an array or an object as its root, so the value is wrapped in an array,
  // printed, and stripped of the two brackets. The string a"b prints as ["a\"b"] and comes back as
  // "a\"b", quotes and escape included.
  const QString array =
      QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
  return array.mid(1, array.size() - 2);
}

// QJsonObject orders its keys by itself, so the text is put together by hand to follow `keys`. The
// keys go through jsonText as well, which quotes and escapes them.
QString orderedObject(const QJsonObject& o, const QStringList& keys) {
  QStringList parts;
  for (const QString& k : keys) parts << jsonText(k) + u':' + jsonText(o.value(k));
  return u'{' + parts.join(u',') + u'}';
}

// Has to name each key that toJson writes: one left out here would not reach the stored text, and
// fromJson would then refuse the reminder.
const QStringList kReminderKeys = {"id", "messageId", "chatId", "kind", "at", "title", "body"};

// A number that is a whole value within the range of `int`.
std::optional<qint64> wholeNumber(const QJsonValue& v, double min, double max) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  // 5.0 passes, while 5.5 or a value past either bound gives none. The range is tested before the
  // cast below, because casting a double that does not fit the integer type is undefined.
  if (!std::isfinite(d) || d != std::floor(d) || d < min || d > max) return std::nullopt;
  return qint64(d);
}

}  // namespace

// An empty function is replaced by the system clock, because calling an empty std::function
// throws.
MeetingClock::MeetingClock(Now now, QObject* parent)
    : QObject(parent), _now(now ? std::move(now) : Now(systemNow)) {}

// Passing an empty function puts the system clock back.
void MeetingClock::setNow(Now now) {
  _now = now ? std::move(now) : Now(systemNow);
}

const Provider<MeetingClock> meetingClockProvider{
    "meetingClockProvider", [](ProviderScope&) { return std::make_unique<MeetingClock>(); }};

// ---- kinds and reminders -----------------------------------------------------------

QString meetingReminderKindName(MeetingReminderKind kind) {
  // These names are stored in the plan and hashed into the reminder ids. Renaming one makes stored
  // reminders of that kind unreadable and gives the kind new ids.
  switch (kind) {
    case MeetingReminderKind::day:
      return QStringLiteral("day");
    case MeetingReminderKind::hours3:
      return QStringLiteral("hours3");
    case MeetingReminderKind::hour:
      return QStringLiteral("hour");
    case MeetingReminderKind::soon:
      return QStringLiteral("soon");
    case MeetingReminderKind::min5:
      return QStringLiteral("min5");
    case MeetingReminderKind::start:
      return QStringLiteral("start");
  }
  return {};
}

// Looks the name up through meetingReminderKindName, so the spelling lives in one place. The match
// is case-sensitive, and an unknown name gives none rather than a fallback kind.
std::optional<MeetingReminderKind> meetingReminderKindOf(const QString& name) {
  for (MeetingReminderKind k : kMeetingReminderKinds) {
    if (meetingReminderKindName(k) == name) return k;
  }
  return std::nullopt;
}

// remindersFor subtracts these from the start: a meeting at 15:00 gets `soon` at 14:45 (900 s) and
// `start` at 15:00 itself.
qint64 meetingReminderOffsetS(MeetingReminderKind kind) {
  switch (kind) {
    case MeetingReminderKind::day:
      return 86400;
    case MeetingReminderKind::hours3:
      return 10800;
    case MeetingReminderKind::hour:
      return 3600;
    case MeetingReminderKind::soon:
      return 900;
    case MeetingReminderKind::min5:
      return 300;
    case MeetingReminderKind::start:
      return 0;
  }
  return 0;
}

namespace {
QString bodyOf(MeetingReminderKind kind, const L10n& l, const QString& label) {
  switch (kind) {
    case MeetingReminderKind::day:
      return l.meetingReminderDay(label);
    case MeetingReminderKind::hours3:
      return l.meetingReminder3h(label);
    case MeetingReminderKind::hour:
      return l.meetingReminder1h(label);
    case MeetingReminderKind::soon:
      return l.meetingReminderSoon(label);
    case MeetingReminderKind::min5:
      return l.meetingReminder5m(label);
    case MeetingReminderKind::start:
      return l.meetingReminderNow(label);
  }
  return label;
}
}  // namespace

QJsonObject MeetingReminder::toJson() const {
  // JSON numbers are doubles, which hold whole numbers exactly up to 2^53 (about 9.0e15). The
  // latest time fromJson accepts is about 2.5e14 ms, so no millisecond is lost.
  return {{"id", id},
          {"messageId", messageId},
          {"chatId", chatId},
          {"kind", meetingReminderKindName(kind)},
          {"at", double(at.toMSecsSinceEpoch())},
          {"title", title},
          {"body", body}};
}

std::optional<MeetingReminder> MeetingReminder::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  // The upper bound is the largest 32-bit int, so the narrowing to int further down cannot
  // overflow.
  const std::optional<qint64> id = wholeNumber(o.value("id"), 0, 2147483647.0);
  // Dates a QDateTime can hold and a text can show: from the epoch to the year 9999.
  const std::optional<qint64> at = wholeNumber(o.value("at"), -62135596800000.0, 253402300799999.0);
  const QJsonValue kind = o.value("kind");
  if (!id || !at || !kind.isString()) return std::nullopt;
  const std::optional<MeetingReminderKind> k = meetingReminderKindOf(kind.toString());
  if (!k) return std::nullopt;
  // The type is tested here because toString() on a value of another type quietly returns an empty
  // string, which would look like real data.
  for (const char* key : {"messageId", "chatId", "title", "body"}) {
    if (!o.value(QLatin1String(key)).isString()) return std::nullopt;
  }
  MeetingReminder r;
  r.id = int(*id);
  r.messageId = o.value("messageId").toString();
  r.chatId = o.value("chatId").toString();
  r.kind = *k;
  r.at = QDateTime::fromMSecsSinceEpoch(*at, Qt::UTC);
  r.title = o.value("title").toString();
  r.body = o.value("body").toString();
  return r;
}

// Times compare as instants, so the time zone of `at` does not matter. The planner uses this to
// decide whether to arm again, so a new title or body counts as a change just as a new time does.
bool MeetingReminder::operator==(const MeetingReminder& o) const {
  return id == o.id && messageId == o.messageId && chatId == o.chatId && kind == o.kind &&
         at.toMSecsSinceEpoch() == o.at.toMSecsSinceEpoch() && title == o.title && body == o.body;
}

int meetingReminderId(const QString& messageId, MeetingReminderKind kind) {
  // The kind is part of the hashed text, so one message gets a separate id for each kind, and an
  // id can be worked out again without storing a counter.
  const QString text =
      QStringLiteral("meeting:") + messageId + u':' + meetingReminderKindName(kind);
  quint32 h = 2166136261u;
  for (QChar c : text) {
    h ^= c.unicode();
    // The unsigned product wraps around by definition, and the mask in each round keeps the result
    // within a non-negative int.
    h = (h * 16777619u) & 0x7fffffffu;
  }
  // 0 becomes 2 and 1 becomes 3, which keeps both low values out of use.
  if (h == 0 || h == 1) h += 2;
  return int(h);
}

std::vector<MeetingReminder> remindersFor(const ChatMessage& message, const L10n& l10n,
                                          const std::optional<QString>& ownUserId,
                                          const QDateTime& now, bool preview,
                                          const QString& title) {
  std::vector<MeetingReminder> out;
  if (!message.meeting || message.deleted || message.meeting->cancelled()) return out;
  const MeetingCard& card = *message.meeting;
  // Only an answer of false drops the reminders. Without a known user id the answer cannot be
  // looked up, and the reminders are made.
  if (ownUserId && card.replyOf(*ownUserId) == false) return out;
  // With the preview off, the neutral card label stands in for the topic, so the topic does not
  // get into the stored plan either.
  const QString label = preview ? card.topic() : l10n.meetingCardLabel();
  for (MeetingReminderKind k : kMeetingReminderKinds) {
    const QDateTime at = card.startsAt().addSecs(-meetingReminderOffsetS(k));
    // With a start at 15:00 and now at 12:30, `day` and `hours3` (12:00) have passed and four
    // reminders remain: 14:00, 14:45, 14:55 and 15:00. One due exactly now is left out too.
    if (!(at.toMSecsSinceEpoch() > now.toMSecsSinceEpoch())) continue;
    out.push_back({meetingReminderId(message.id, k), message.id, message.chatId, k, at.toUTC(),
                   title, bodyOf(k, l10n, label)});
  }
  return out;
}

// ---- the stored plan -----------------------------------------------------------------

QString meetingRemindersPreferenceKey() {
  return QStringLiteral("meeting_reminders_v1");
}

QString encodeMeetingReminderPlan(const MeetingReminderPlan& plan) {
  QStringList entries;
  for (const auto& [messageId, list] : plan) {
    // A message without reminders gets no key; decoding leaves such entries out as well. The map
    // is sorted by message id, so equal plans give equal text.
    if (list.empty()) continue;
    QStringList items;
    for (const MeetingReminder& r : list) items << orderedObject(r.toJson(), kReminderKeys);
    entries << jsonText(messageId) + QStringLiteral(":[") + items.join(u',') + u']';
  }
  return u'{' + entries.join(u',') + u'}';
}

// Missing text is an empty plan with nothing skipped, which is the normal first run. Text that is
// not a JSON object gives an empty plan with one skipped.
MeetingReminderPlan decodeMeetingReminderPlan(const std::optional<QString>& text, int* skipped) {
  MeetingReminderPlan out;
  int dropped = 0;
  if (text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
      const QJsonObject o = doc.object();
      for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isArray()) {
          // A message whose value is not an array counts as one skipped entry, whatever it holds.
          ++dropped;
          continue;
        }
        std::vector<MeetingReminder> list;
        for (const QJsonValue& v : it.value().toArray()) {
          std::optional<MeetingReminder> r = MeetingReminder::fromJson(v);
          if (r) {
            list.push_back(std::move(*r));
          } else {
            ++dropped;
          }
        }
        if (!list.empty()) out.emplace(it.key(), std::move(list));
      }
    } else {
      dropped = 1;
    }
  }
  if (skipped) *skipped = dropped;
  return out;
}

// ---- schedulers ------------------------------------------------------------------------

InAppMeetingReminderScheduler::InAppMeetingReminderScheduler(Show show,
                                                             std::shared_ptr<SimulationClock> clock,
                                                             QObject* parent)
    : MeetingReminderScheduler(parent),
      _show(std::move(show)),
      _clock(clock ? std::move(clock) : std::make_shared<SystemSimulationClock>()) {}

// The clock is shared and may outlive this object, so the timers still waiting in it are cancelled
// here.
InAppMeetingReminderScheduler::~InAppMeetingReminderScheduler() {
  dispose();
}

void InAppMeetingReminderScheduler::schedule(const MeetingReminder& reminder) {
  // Done before the time is checked, so scheduling an id again replaces its timer, and a reminder
  // moved into the past also loses the old one.
  cancel(reminder.id);
  const qint64 delay = reminder.at.toMSecsSinceEpoch() - _clock->now().toMSecsSinceEpoch();
  // A reminder due at this very millisecond has a delay of 0 and is still armed.
  if (delay < 0) return;
  // A timer counts in int milliseconds (24 days); the plan is at most a day ahead of a
  // meeting, but a meeting itself may be months away: such a reminder waits in steps.
  constexpr qint64 kLongestWait = 7LL * 24 * 3600 * 1000;
  const int id = reminder.id;
  QPointer<InAppMeetingReminderScheduler> self(this);
  // A reminder 10 days ahead first waits 7 days; the callback finds it still ahead and schedules
  // the remaining 3. The guarded pointer covers a callback that runs after the scheduler is gone.
  _timers[id] = _clock->schedule(int(std::min(delay, kLongestWait)), [self, id, reminder] {
    if (!self) return;
    // The timer has fired, so its entry goes first. Otherwise scheduling again below would try to
    // cancel the timer that is running, and armed() would count it.
    self->_timers.erase(id);
    if (reminder.at.toMSecsSinceEpoch() > self->_clock->now().toMSecsSinceEpoch()) {
      return self->schedule(reminder);
    }
    if (!self->_show) return;
    const QString chat = reminder.chatId;
    // A notification can be clicked long after it was shown, so the tap holds its own copy of the
    // chat id and checks that the scheduler still exists.
    self->_show(reminder, [self, chat] {
      if (self) emit self->tapped(chat);
    });
  });
}

// An id that is not armed is ignored, so callers may cancel reminders that have already fired or
// were not scheduled.
void InAppMeetingReminderScheduler::cancel(int id) {
  auto it = _timers.find(id);
  if (it == _timers.end()) return;
  _clock->cancel(it->second);
  _timers.erase(it);
}

void InAppMeetingReminderScheduler::dispose() {
  for (const auto& [id, timer] : _timers) _clock->cancel(timer);
  _timers.clear();
}

// ---- the planner ---------------------------------------------------------------------

MeetingReminderPlanner::MeetingReminderPlanner(MeetingReminderScheduler& scheduler,
                                               std::shared_ptr<SharedPreferences> prefs,
                                               MeetingClock::Now now)
    : _scheduler(scheduler), _prefs(std::move(prefs)), _now(std::move(now)) {}

// Read from the preferences on every call and not cached, so each job starts from what the last
// save wrote. Unreadable reminders are logged, and they vanish from the store at the next save.
MeetingReminderPlan MeetingReminderPlanner::plan() const {
  int skipped = 0;
  MeetingReminderPlan out =
      decodeMeetingReminderPlan(_prefs->getString(meetingRemindersPreferenceKey()), &skipped);
  if (skipped > 0) {
    startupLog(
        QStringLiteral("meeting reminders: %1 stored reminders could not be read and are left out")
            .arg(skipped));
  }
  return out;
}

void MeetingReminderPlanner::save(const MeetingReminderPlan& plan) {
  _prefs->setString(meetingRemindersPreferenceKey(), encodeMeetingReminderPlan(plan));
}

void MeetingReminderPlanner::sync(const QString& messageId,
                                  const std::vector<MeetingReminder>& wanted, bool withdraw) {
  // Example: a meeting at 15:00 with six stored reminders moves to 16:00 at 14:20. `day` and
  // `hours3` have passed for both starts and are kept; `hour`, `soon`, `min5` and `start` are
  // wanted with new times and armed again. Six are stored afterwards.
  const qint64 now = _now().toMSecsSinceEpoch();
  MeetingReminderPlan all = plan();
  // The count test comes first because operator[] would insert an empty list for an unknown
  // message.
  const std::vector<MeetingReminder> stored =
      all.count(messageId) ? all[messageId] : std::vector<MeetingReminder>{};
  std::vector<MeetingReminder> kept;
  for (MeetingReminderKind k : kMeetingReminderKinds) {
    const int id = meetingReminderId(messageId, k);
    const auto old = std::find_if(stored.begin(), stored.end(),
                                  [id](const MeetingReminder& r) { return r.id == id; });
    const auto want = std::find_if(wanted.begin(), wanted.end(),
                                   [id](const MeetingReminder& r) { return r.id == id; });
    if (want != wanted.end()) {
      // An unchanged reminder keeps its running timer. For a changed one schedule alone is enough,
      // because the id is the same and the in-app scheduler replaces the timer under it.
      if (old == stored.end() || !(*old == *want)) _scheduler.schedule(*want);
    } else if (old != stored.end()) {
      // A reminder whose time has come is missing from `wanted` simply because it is past, so that
      // alone does not remove it. It stays stored until restore drops it or the meeting is
      // withdrawn.
      if (withdraw || old->at.toMSecsSinceEpoch() > now) {
        _scheduler.cancel(id);
      } else {
        kept.push_back(*old);
      }
    }
  }
  kept.insert(kept.end(), wanted.begin(), wanted.end());
  if (kept.empty()) {
    all.erase(messageId);
  } else {
    all[messageId] = std::move(kept);
  }
  save(all);
}

// Reminders that came due while nothing was armed are removed without being shown. Scheduling
// replaces by id, so running this again does not arm a reminder twice.
void MeetingReminderPlanner::restore() {
  const qint64 now = _now().toMSecsSinceEpoch();
  MeetingReminderPlan all = plan();
  for (auto it = all.begin(); it != all.end();) {
    std::erase_if(it->second,
                  [now](const MeetingReminder& r) { return !(r.at.toMSecsSinceEpoch() > now); });
    if (it->second.empty()) {
      // erase returns the next entry, so the loop must not advance the iterator again.
      it = all.erase(it);
      continue;
    }
    for (const MeetingReminder& r : it->second) _scheduler.schedule(r);
    ++it;
  }
  save(all);
}

// Nothing is saved here, which lets a later restore arm the same reminders again.
void MeetingReminderPlanner::disarm() {
  for (const auto& [id, list] : plan()) {
    for (const MeetingReminder& r : list) _scheduler.cancel(r.id);
  }
}

void MeetingReminderPlanner::forget(const QString& messageId) {
  MeetingReminderPlan all = plan();
  auto it = all.find(messageId);
  // Most removed messages have no reminders, and returning here spares them a write to the
  // preferences.
  if (it == all.end()) return;
  for (const MeetingReminder& r : it->second) _scheduler.cancel(r.id);
  all.erase(it);
  save(all);
}

// ---- wiring --------------------------------------------------------------------------

MeetingRemindersWiring::MeetingRemindersWiring(Parts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  // These two connections last as long as the wiring, while the event and tap connections are made
  // anew by each rebuild.
  connect(&_p.account, &AccountNotifier::accountChanged, this, [this] { rebuild(); });
  connect(&_p.session, &MessagingSession::changed, this, [this] { rebuild(); });
  rebuild();
}

MeetingRemindersWiring::~MeetingRemindersWiring() {
  disconnect(_events);
  disconnect(_taps);
}

void MeetingRemindersWiring::rebuild() {
  // The old connections are cut first; without this, each rebuild would add another handler and an
  // event would be planned several times.
  disconnect(_events);
  disconnect(_taps);
  // The reminders of the account that was signed in stop with it (its plan stays stored
  // for its return): no notification names a meeting of an account that left.
  run([](MeetingReminderPlanner& p) { p.disarm(); });
  // Has to follow the disarm above, since run does nothing without a planner. When signed out it
  // stays empty, and later jobs are ignored.
  _planner.reset();
  if (!_p.account.signedIn()) return;
  _planner = std::make_unique<MeetingReminderPlanner>(_p.scheduler, _p.prefs, _p.clock.function());
  // Runs before the events are connected, so the first sync meets stored reminders that are
  // already armed.
  run([](MeetingReminderPlanner& p) { p.restore(); });
  _events = connect(&_p.session.events(), &MessagingEvents::event, this,
                    [this](const MessagingEvent& e) { onEvent(e); });
  _taps = connect(&_p.scheduler, &MeetingReminderScheduler::tapped, this,
                  [this](const QString& chatId) {
                    if (_p.open) _p.open(chatRoute(chatId));
                  });
}

void MeetingRemindersWiring::run(const std::function<void(MeetingReminderPlanner&)>& job) {
  // Every step is synchronous on this thread, so the jobs never interleave: each one's
  // read-modify-write of the plan sees what the one before wrote.
  if (!_planner) return;
  // Jobs are started from Qt signal handlers, and an exception must not travel back through Qt's
  // signal delivery, so each one ends here in the log.
  try {
    job(*_planner);
  } catch (const std::exception& e) {
    startupLog(QStringLiteral("meeting reminders: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    startupLog(QStringLiteral("meeting reminders: unknown error"));
  }
}

void MeetingRemindersWiring::onEvent(const MessagingEvent& e) {
  using Kind = MessagingEvent::Kind;
  switch (e.kind) {
    case Kind::MessageAdded:
      if (e.message && e.message->meeting) planMessage(*e.message);
      return;
    case Kind::MessageUpdated:
      if (!e.message) return;
      // A deleted message that still carries its card goes this way too; planMessage then
      // withdraws its reminders.
      if (e.message->meeting) {
        planMessage(*e.message);
      } else if (e.message->deleted) {
        const QString id = e.message->id;
        run([id](MeetingReminderPlanner& p) { p.forget(id); });
      }
      return;
    case Kind::MessageRemoved: {
      // A removal is handled by the event's own message id and needs no message object.
      const QString id = e.messageId;
      run([id](MeetingReminderPlanner& p) { p.forget(id); });
      return;
    }
    default:
      return;
  }
}

QString MeetingRemindersWiring::titleOf(const QString& chatId, const L10n& l10n,
                                        bool preview) const {
  // With the preview off, the notification's title does not reveal the chat's name.
  if (!preview) return l10n.appTitle();
  if (const ChatSummary* c = _p.chats.find(chatId)) {
    // A custom name takes precedence over the chat's own. A name of blanks only counts as no title
    // and falls through to the card label.
    const QString title = (c->customName ? c->customName : c->name).value_or(QString()).trimmed();
    if (!title.isEmpty()) return title;
  }
  return l10n.meetingCardLabel();
}

void MeetingRemindersWiring::planMessage(const ChatMessage& m) {
  const std::shared_ptr<const L10n> l10n = _p.l10n ? _p.l10n() : nullptr;
  // Without a catalogue no texts can be made, so the stored plan and the armed timers stay as they
  // are.
  if (!l10n) return;
  const bool preview = !_p.preview || _p.preview();
  const QString own = _p.account.userId();
  // An empty user id becomes none, so that it is not looked up as if it were a person's answer.
  const std::optional<QString> me = own.isEmpty() ? std::nullopt : std::optional<QString>(own);
  const QDateTime now = _p.clock.now();
  std::vector<MeetingReminder> wanted =
      remindersFor(m, *l10n, me, now, preview, titleOf(m.chatId, *l10n, preview));
  // An empty `wanted` can mean that the meeting is off or just that its times have passed, and
  // sync treats the two differently. These conditions mirror the early returns of remindersFor and
  // have to change together with them.
  const bool withdraw =
      !m.meeting || m.deleted || m.meeting->cancelled() || (me && m.meeting->replyOf(*me) == false);
  const QString id = m.id;
  run([id, wanted = std::move(wanted), withdraw](MeetingReminderPlanner& p) {
    p.sync(id, wanted, withdraw);
  });
}

// ---- providers -------------------------------------------------------------------------

MeetingReminderSchedulerHolder::MeetingReminderSchedulerHolder(
    std::unique_ptr<MeetingReminderScheduler> scheduler, QObject* parent)
    : QObject(parent), _scheduler(std::move(scheduler)) {}

MeetingReminderSchedulerHolder::~MeetingReminderSchedulerHolder() = default;

// The holder owns the scheduler, and the wiring keeps a plain reference to it, so the holder has
// to outlive the wiring.
const Provider<MeetingReminderSchedulerHolder> meetingReminderSchedulerProvider{
    "meetingReminderSchedulerProvider",
    [](ProviderScope& scope) -> std::unique_ptr<MeetingReminderSchedulerHolder> {
      // The headless platform (tests, screenshots) shows no reminders.
      if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen")) {
        // Returning here also means that the desktop notifier and the banner are not read from the
        // scope in a headless run.
        return std::make_unique<MeetingReminderSchedulerHolder>(
            std::make_unique<NoMeetingReminderScheduler>());
      }
      // Where the desktop shows no notifications, the reminder shows in the app.
      return std::make_unique<MeetingReminderSchedulerHolder>(
          std::make_unique<InAppMeetingReminderScheduler>(meetingReminderShow(
              scope.read(desktopNotifierProvider), scope.read(meetingReminderBannerProvider))));
    }};

const Provider<MeetingRemindersWiring> meetingRemindersProvider{
    "meetingRemindersProvider", [](ProviderScope& scope) {
      SettingsNotifier& settings = scope.read(settingsProvider);
      AppRouter& router = scope.read(routerProvider);
      // The callbacks below are kept inside the wiring and may run after the settings or the
      // router are gone. The preview then counts as on, and a tap opens nothing.
      QPointer<SettingsNotifier> s(&settings);
      QPointer<AppRouter> r(&router);
      return std::make_unique<MeetingRemindersWiring>(MeetingRemindersWiring::Parts{
          scope.read(accountProvider), scope.read(messagingSessionProvider),
          scope.read(meetingReminderSchedulerProvider).scheduler(), scope.read(chatListProvider),
          preferencesOf(scope), scope.read(meetingClockProvider),
          [s] { return !s || s->value().notificationPreview; },
          backgroundL10nOf(settings),
          [r](const QString& route) {
            if (r) r->go(route);
          }});
    }};

}  // namespace orlind::app
