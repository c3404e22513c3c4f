/*
 * Builds the list of conferences in the group chats: the running and coming ones by start, then
 * the ended ones, latest end first. A scan fills _cards, messaging events keep it current, and
 * live() derives the list from the cards, the clock and the preferences. live() is more than a
 * query: it also sends ended conferences to the archive and sets the timer for the next recount.
 * Each build has its own generation, by which late answers to an older one are dropped. The badges
 * by chat follow the list; the assistant plans are a separate record in the preferences.
 */
#include "features/meetings/upcoming_meetings.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <algorithm>

#include "data/account/account_notifier.h"
#include "data/messaging/conference_cards_port.h"
#include "data/messaging/messaging_clock.h"
#include "features/meetings/meeting_reminders.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"

namespace orlind::app {

namespace {

constexpr qint64 kHourMs = 3600 * 1000;
constexpr qint64 kRememberExtraHours = 168;  // ended conferences are looked for a week longer
constexpr qint64 kMaxRefreshMs = kHourMs;
// An archive request that failed is tried again by the recount this delay brings.
constexpr qint64 kAfterArchiveRefreshMs = 10 * 60 * 1000;

// Needs a message with a meeting. The cards in _cards have one, because isConferenceCard is asked
// before each insert.
const MeetingCard& cardOf(const ChatMessage& m) {
  return *m.meeting;
}

// Absent text, malformed JSON and JSON that is not an object all give an empty object, so a
// damaged preference reads as nothing stored.
QJsonObject objectOf(const std::optional<QString>& text) {
  if (!text) return {};
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
  return doc.object();
}

QString compact(const QJsonObject& o) {
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The app's window once it is shown; none before (or without one, as in tests).
QQuickWindow* shownWindow() {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(w);
    if (quick && quick->isVisible()) return quick;
  }
  return nullptr;
}

}  // namespace

// The stored data is found by these keys: after a change of key, what is stored under the old one
// is no longer read.
QString conferenceCardsPreferenceKey() {
  return QStringLiteral("conference_cards_v1");
}
QString conferenceArchivedPreferenceKey() {
  return QStringLiteral("conference_archived_v1");
}
QString conferenceKeepHoursPreferenceKey() {
  return QStringLiteral("conference_keep_hours_v1");
}
QString conferenceAssistantsPreferenceKey() {
  return QStringLiteral("conference_assistants_v1");
}

// A deleted message fails this test even if its card is still there, which is how onEvent drops a
// card whose message was deleted by an update.
bool isConferenceCard(const ChatMessage& m) {
  return m.meeting && m.meeting->conference() && !m.deleted && isGroupChatId(m.chatId);
}

// One build's walk over the group chats, one chat and one page at a time.
struct UpcomingMeetingsNotifier::Scan {
  // Compared with generation() when an answer arrives, so a scan overtaken by a newer build stops
  // without touching the cards.
  quint64 generation = 0;
  std::vector<QString> chats;
  size_t next = 0;
  // The card ids remembered from earlier, by chat; they decide how far back a chat is paged.
  QHash<QString, QStringList> known;
  QSet<QString> pending;  // of the chat being read
};

// The base class is initialised before _p, so parts.session is read before parts is moved from.
UpcomingMeetingsNotifier::UpcomingMeetingsNotifier(Parts parts, QObject* parent)
    : SessionWatcher(parts.session, parent), _p(std::move(parts)) {
  connect(&_p.account, &AccountNotifier::accountChanged, this, [this] { start(); });
  if (qGuiApp) {
    _resume = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                      [this](Qt::ApplicationState s) {
                        // Back in the foreground, the phases are worked out again for the present
                        // time from the cards at hand, without a new scan.
                        if (s == Qt::ApplicationActive && _state.hasValue()) publish();
                      });
  }
  start();
}

UpcomingMeetingsNotifier::~UpcomingMeetingsNotifier() {
  stopTimer();
  disconnect(_resume);
  disconnect(_chatsLoaded);
}

void UpcomingMeetingsNotifier::stopTimer() {
  if (_timer) _p.timers->cancel(*_timer);
  _timer.reset();
  _timerAt.reset();
}

// Starts from nothing: the cards, the timer, the wait for the window and the wait for the chat
// list of an earlier build are dropped first. Signed out, the result is an empty list that counts
// as loaded, not as loading.
void UpcomingMeetingsNotifier::build() {
  _cards.clear();
  stopTimer();
  _rest.stop();
  disconnect(_chatsLoaded);
  const quint64 gen = generation();
  if (!_p.account.signedIn()) {
    _state = AsyncValue<std::vector<ChatMessage>>::data({});
    emit changed();
    return;
  }
  _state = _state.reloading();
  emit changed();
  auto begin = [this, gen] {
    if (gen != generation()) return;
    // The chat list goes on changing after it has loaded; without this each change would start
    // another scan in the same build.
    disconnect(_chatsLoaded);
    // Only the first scan waits: it comes with the start, a later one is asked for.
    QQuickWindow* window = !_waitedForRest && _p.window ? _p.window() : nullptr;
    // Set even when no window was found, so the next build scans at once.
    _waitedForRest = true;
    if (!window) return startScan(gen);
    _rest.start(window, [this, gen] { startScan(gen); });
  };
  // The chat list is read once, when it is there; a list that cannot load counts as empty.
  if (_p.chats.hasValue() || !_p.chats.loading()) return begin();
  _chatsLoaded = connect(&_p.chats, &ChatListNotifier::changed, this, [this, begin] {
    if (_p.chats.hasValue() || !_p.chats.loading()) begin();
  });
}

void UpcomingMeetingsNotifier::startScan(quint64 gen) {
  if (gen != generation()) return;
  auto scan = std::make_shared<Scan>();
  scan->generation = gen;
  scan->known = known();
  if (const auto& list = _p.chats.state().value) {
    for (const ChatSummary& c : *list) {
      // A chat counts as a group by its flag or by the form of its id; bots are left out.
      if (!c.bot && (c.group || isGroupChatId(c.id))) scan->chats.push_back(c.id);
    }
  }
  // One read of the cards where the port has it; else page after page of every chat.
  auto* cards = dynamic_cast<ConferenceCardsPort*>(&*_p.messages);
  if (!cards) return scanChat(std::move(scan));
  QStringList chats;
  QStringList knownIds;
  for (const QString& chat : scan->chats) {
    chats << chat;
    // The ids of all chats go into one flat list; a chat with none remembered adds nothing to it.
    knownIds << scan->known.value(chat);
  }
  QPointer<UpcomingMeetingsNotifier> self(this);
  cards->conferenceCards(chats, kPageSize, knownIds,
                         [self, scan](MessagingResult<std::vector<ChatMessage>> r) mutable {
                           if (!self || scan->generation != self->generation()) return;
                           // A failed single read falls back to paging. The scan still stands at
                           // its first chat, so the walk covers them all.
                           if (!r) return self->scanChat(std::move(scan));
                           for (ChatMessage& m : *r) {
                             // std::move is only a cast here: the id is read for the key before
                             // the assignment empties the message.
                             if (isConferenceCard(m)) self->_cards[m.id] = std::move(m);
                           }
                           self->finish(scan->generation);
                         });
}

// Takes the chat at scan->next or, past the last one, finishes. scanPage moves next on and calls
// back here, so the chats are read one after another, not in parallel.
void UpcomingMeetingsNotifier::scanChat(std::shared_ptr<Scan> scan) {
  if (scan->generation != generation()) return;
  if (scan->next >= scan->chats.size()) return finish(scan->generation);
  const QString& chat = scan->chats[scan->next];
  const QStringList ids = scan->known.value(chat);
  scan->pending = QSet<QString>(ids.begin(), ids.end());
  scanPage(std::move(scan), std::nullopt, 0);
}

// Reads one page of the current chat, older than beforeId, and decides from it whether to go
// deeper. A chat without remembered cards is read for one page; cards further back in it are not
// looked for.
void UpcomingMeetingsNotifier::scanPage(std::shared_ptr<Scan> scan, std::optional<QString> beforeId,
                                        int page) {
  const QString chat = scan->chats[scan->next];
  QPointer<UpcomingMeetingsNotifier> self(this);
  _p.messages->listMessages(
      chat, kPageSize, beforeId,
      [self, scan, page](MessagingResult<std::vector<ChatMessage>> r) mutable {
        if (!self || scan->generation != self->generation()) return;
        bool more = false;
        std::optional<QString> last;
        if (r) {
          for (const ChatMessage& m : *r) {
            scan->pending.remove(m.id);
            if (isConferenceCard(m)) self->_cards[m.id] = m;
          }
          // Goes on only while a remembered card has not been met, the page was full and the page
          // limit is not reached. A short page is taken as the start of the chat. Pages count from
          // 0, so with page + 1 equal to kMaxPages the last allowed one has been read.
          more = !scan->pending.isEmpty() && int(r->size()) >= kPageSize && page + 1 < kMaxPages;
          // The next page is asked for before this message, which relies on pages running from
          // newest to oldest.
          if (!r->empty()) last = r->back().id;
        }
        // An error ends this chat's scan; the next chat follows.
        if (more) return self->scanPage(std::move(scan), last, page + 1);
        scan->next += 1;
        self->scanChat(std::move(scan));
      });
}

// Both ways of scanning end here. Cards that events brought in during the scan are in _cards as
// well and come out with the rest.
void UpcomingMeetingsNotifier::finish(quint64 gen) {
  if (gen != generation()) return;
  remember();
  _state = AsyncValue<std::vector<ChatMessage>>::data(live());
  emit changed();
}

void UpcomingMeetingsNotifier::remember() {
  // With 24 kept hours the cut lies 24 + 168 = 192 hours back, so a conference that ended more
  // than eight days ago is no longer remembered.
  const QDateTime cutOff =
      _p.clock.now().addMSecs(-(qint64(keepHours()) + kRememberExtraHours) * kHourMs);
  const std::optional<qint64> stored = _p.prefs->getInt(conferenceKeepHoursPreferenceKey());
  // With a stored value below 1 live() archives nothing by itself, so an ended conference stays
  // listed and must be found again however old it is.
  const bool keepAll = stored && *stored < 1;
  std::vector<const ChatMessage*> sorted;
  // The pointers lead into _cards, which must not change until the ids are collected.
  for (const auto& [id, m] : _cards) sorted.push_back(&m);
  std::stable_sort(sorted.begin(), sorted.end(), [](const ChatMessage* a, const ChatMessage* b) {
    return cardOf(*a).startsAt() < cardOf(*b).startsAt();
  });
  const QStringList archivedIds = archived();
  const QSet<QString> archivedSet(archivedIds.begin(), archivedIds.end());
  QHash<QString, QStringList> byChat;
  QStringList chatOrder;
  for (const ChatMessage* m : sorted) {
    if (archivedSet.contains(m->id)) continue;
    if (!keepAll && cardOf(*m).endsAt() < cutOff) continue;
    if (!byChat.contains(m->chatId)) chatOrder << m->chatId;
    byChat[m->chatId] << m->id;
  }
  QJsonObject out;
  for (const QString& chat : chatOrder) {
    const QStringList& ids = byChat[chat];
    // The ids are in order of start, so cutting at the front keeps the conferences that start
    // latest. The lower bound of 0 covers a chat with fewer ids than the limit.
    out.insert(chat, QJsonArray::fromStringList(
                         ids.mid(std::max<qsizetype>(0, ids.size() - kRememberedPerChat))));
  }
  // The whole record is replaced, so a chat with no card left to remember drops out of it.
  _p.prefs->setString(conferenceCardsPreferenceKey(), compact(out));
}

// Values that are not arrays and ids that are not strings are skipped, and the rest of the record
// is still used.
QHash<QString, QStringList> UpcomingMeetingsNotifier::known() const {
  QHash<QString, QStringList> out;
  const QJsonObject o = objectOf(_p.prefs->getString(conferenceCardsPreferenceKey()));
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (!it.value().isArray()) continue;
    QStringList ids;
    for (const QJsonValue& v : it.value().toArray()) {
      if (v.isString()) ids << v.toString();
    }
    out.insert(it.key(), ids);
  }
  return out;
}

std::vector<ChatMessage> UpcomingMeetingsNotifier::live() {
  // One reading of the clock serves the whole pass, so a conference cannot count as running in one
  // step and as ended in the next.
  const QDateTime now = _p.clock.now();
  const int hours = keepHours();
  // Archiving by itself needs both the switch and a positive number of hours; 0 or -1 keeps ended
  // conferences in the list.
  const bool autoArchive = _p.autoArchive.on() && hours > 0;
  const qint64 keepMs = qint64(hours) * kHourMs;

  std::vector<ChatMessage> active;
  std::map<QString, const ChatMessage*> endedByChat;
  QStringList chatOrder;  // of the ended ones, as met
  for (const auto& [id, m] : _cards) {
    switch (cardOf(m).phaseAt(now)) {
      case MeetingPhase::upcoming:
      case MeetingPhase::joinable:
        active.push_back(m);
        break;
      case MeetingPhase::ended: {
        // One ended conference stands for its chat, the one that started last: of two that began
        // at 9:00 and 14:00 the later replaces the earlier, in whichever order they are met.
        auto [at, added] = endedByChat.try_emplace(m.chatId, &m);
        if (added) {
          chatOrder << m.chatId;
        } else if (cardOf(*at->second).startsAt() < cardOf(m).startsAt()) {
          at->second = &m;
        }
        break;
      }
      // A cancelled conference is not listed and does not make its chat active, so an ended one in
      // the same chat can still show.
      case MeetingPhase::cancelled:
        break;
    }
  }
  std::stable_sort(active.begin(), active.end(), [](const ChatMessage& a, const ChatMessage& b) {
    return cardOf(a).startsAt() < cardOf(b).startsAt();
  });
  QSet<QString> activeChats;
  for (const ChatMessage& m : active) activeChats.insert(m.chatId);
  const QStringList archivedIds = archived();
  const QSet<QString> archivedSet(archivedIds.begin(), archivedIds.end());

  std::vector<ChatMessage> ended;
  bool archivedNow = false;
  for (const QString& chat : chatOrder) {
    const ChatMessage& m = *endedByChat[chat];
    // A chat with a running or coming conference is passed over, which also keeps it from being
    // archived, since archiving flags the whole chat. The test for archived ids comes after the
    // choice of the latest ended card, so an older one does not take the place of an archived one.
    if (activeChats.contains(chat) || archivedSet.contains(m.id)) continue;
    // Ended at 10:00 with 24 kept hours, a conference stays through 9:59 the next day and goes to
    // the archive from 10:00 on.
    if (!autoArchive || now.toMSecsSinceEpoch() < cardOf(m).endsAt().toMSecsSinceEpoch() + keepMs) {
      ended.push_back(m);
      continue;
    }
    // Set also when a request is already under way, so that a recount follows in case it fails.
    archivedNow = true;
    if (_archiving.contains(m.id)) continue;
    // Noted before the call, so that another pass does not send the same request while this one
    // waits for its answer.
    _archiving.insert(m.id);
    const QString id = m.id;
    QPointer<UpcomingMeetingsNotifier> self(this);
    archive(m, [self, id](bool) {
      if (self) self->_archiving.remove(id);
    });
  }
  std::stable_sort(ended.begin(), ended.end(), [](const ChatMessage& a, const ChatMessage& b) {
    return cardOf(a).endsAt() > cardOf(b).endsAt();
  });

  // The next moment the list changes by itself: an active conference ends, or an
  // ended one goes to the archive.
  stopTimer();
  std::optional<qint64> earliest;
  auto consider = [&](qint64 ms) { earliest = earliest ? std::min(*earliest, ms) : ms; };
  for (const ChatMessage& m : active) consider(cardOf(m).endsAt().toMSecsSinceEpoch());
  if (autoArchive) {
    for (const ChatMessage& m : ended) consider(cardOf(m).endsAt().toMSecsSinceEpoch() + keepMs);
  }
  std::optional<qint64> delay;
  if (earliest) {
    // The extra second lets the change really have happened when the timer fires. An end 5 minutes
    // away gives 300000 + 1000 = 301000 ms; one 3 hours away is cut to 3600000 ms, and that
    // recount sets the next timer. The lower limit of a second keeps a moment already past from
    // causing a run of immediate recounts.
    qint64 d = std::min(*earliest - now.toMSecsSinceEpoch() + 1000, kMaxRefreshMs);
    if (d < 1000) d = 1000;
    if (archivedNow) d = std::min(d, kAfterArchiveRefreshMs);
    delay = d;
  } else if (archivedNow) {
    // Nothing listed will change by itself, but the archive request may fail, and then this timer
    // is what brings the next try.
    delay = kAfterArchiveRefreshMs;
  }
  if (delay) {
    QPointer<UpcomingMeetingsNotifier> self(this);
    _timerAt = now.addMSecs(*delay);
    // The delay is an hour at most, so it fits an int.
    _timer = _p.timers->schedule(int(*delay), [self] {
      if (!self) return;
      // Cleared before publish(), because live() would otherwise cancel a timer that has already
      // fired.
      self->_timer.reset();
      self->_timerAt.reset();
      self->publish();
    });
  }

  std::vector<ChatMessage> out = std::move(active);
  out.insert(out.end(), std::make_move_iterator(ended.begin()),
             std::make_move_iterator(ended.end()));
  return out;
}

// Makes the list anew from the cards and the clock, with the archiving and the timer that live()
// brings. Until the first list exists, events still enter _cards and show when the scan finishes.
void UpcomingMeetingsNotifier::publish() {
  // Before the first scan is through there is no list to show yet.
  if (!_state.hasValue() && _state.isLoading()) return;
  _state = AsyncValue<std::vector<ChatMessage>>::data(live());
  emit changed();
}

void UpcomingMeetingsNotifier::onEvent(const MessagingEvent& e) {
  using Kind = MessagingEvent::Kind;
  switch (e.kind) {
    case Kind::MessageAdded:
      if (!e.message || !isConferenceCard(*e.message)) return;
      _cards[e.message->id] = *e.message;
      // Stored at once, so the next scan looks for this card even when later messages have pushed
      // it off the first page.
      remember();
      publish();
      return;
    case Kind::MessageUpdated:
      if (!e.message) return;
      // An update can bring a card in, change it or, by marking the message deleted, take it out.
      // A message that was not a card and is not one now changes nothing and sends no signal.
      if (isConferenceCard(*e.message)) {
        _cards[e.message->id] = *e.message;
        publish();
      } else if (_cards.erase(e.message->id) > 0) {
        publish();
      }
      return;
    case Kind::MessageRemoved:
      if (_cards.erase(e.messageId) > 0) publish();
      return;
    default:
      return;
  }
}

// The chat is flagged first, and the id is marked only after that succeeded; a failure leaves the
// conference in the list. done is answered even if this object is gone by then.
void UpcomingMeetingsNotifier::archive(const ChatMessage& conference,
                                       std::function<void(bool)> done) {
  QPointer<UpcomingMeetingsNotifier> self(this);
  // Copied, because the message behind the reference may no longer exist when the answer comes.
  const QString id = conference.id;
  _p.chatList->setChatFlags(conference.chatId, true, std::nullopt, std::nullopt,
                            [self, id, done](Done r) {
                              if (!r) {
                                if (done) done(false);
                                return;
                              }
                              if (self) {
                                // Must come before publish(), which reads the marks to leave this
                                // conference out.
                                self->markArchived(id, true);
                                self->_p.chats.refresh();
                                self->publish();
                              }
                              if (done) done(true);
                            });
}

// The reverse of archive(), in the same order. A failure keeps the mark and hands its error on to
// the caller.
void UpcomingMeetingsNotifier::unarchive(const ChatMessage& conference, DoneReply done) {
  QPointer<UpcomingMeetingsNotifier> self(this);
  const QString id = conference.id;
  _p.chatList->setChatFlags(conference.chatId, false, std::nullopt, std::nullopt,
                            [self, id, done](Done r) {
                              if (!r) {
                                if (done) done(std::move(r));
                                return;
                              }
                              if (self) {
                                self->markArchived(id, false);
                                self->_p.chats.refresh();
                                self->publish();
                              }
                              if (done) done(Done{});
                            });
}

// The ids run from the oldest mark to the newest, which markArchived relies on when it trims. Text
// that is not a JSON array reads as no marks.
QStringList UpcomingMeetingsNotifier::archived() const {
  const std::optional<QString> text = _p.prefs->getString(conferenceArchivedPreferenceKey());
  if (!text) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  QStringList out;
  for (const QJsonValue& v : doc.array()) {
    if (v.isString()) out << v.toString();
  }
  return out;
}

void UpcomingMeetingsNotifier::markArchived(const QString& messageId, bool on) {
  QStringList ids = archived();
  // Removing the id first prevents duplicates and moves a conference archived again to the newest
  // end.
  ids.removeAll(messageId);
  if (on) ids << messageId;
  // Over the limit, the oldest marks go first: with one id too many, the list starts at its
  // second.
  if (ids.size() > kMaxArchived) ids = ids.mid(ids.size() - kMaxArchived);
  _p.prefs->setString(
      conferenceArchivedPreferenceKey(),
      QString::fromUtf8(
          QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
}

int UpcomingMeetingsNotifier::keepHours() const {
  const std::optional<qint64> stored = _p.prefs->getInt(conferenceKeepHoursPreferenceKey());
  if (!stored) return kDefaultKeepHours;
  // A stored 200000 reads as 100000 and a stored -5 as -1. The limits keep the value within an int
  // without changing whether it is below 1, so remember(), which tests the stored value itself,
  // agrees with live().
  return int(std::clamp<qint64>(*stored, -1, 100000));
}

// The value is stored as given; keepHours() brings it into range when reading. The list follows at
// once, so a shorter time can send ended conferences to the archive right here.
void UpcomingMeetingsNotifier::setKeepHours(int hours) {
  _p.prefs->setInt(conferenceKeepHoursPreferenceKey(), hours);
  publish();
}

// ---- badges by chat ------------------------------------------------------------------

ConferenceByChatNotifier::ConferenceByChatNotifier(UpcomingMeetingsNotifier& upcoming,
                                                   QObject* parent)
    : ConferenceByChatPort(parent), _upcoming(upcoming) {
  connect(&upcoming, &UpcomingMeetingsNotifier::changed, this, &ConferenceByChatNotifier::update);
  // The list may be there already, and then no signal would come to fill the badges.
  update();
}

void ConferenceByChatNotifier::update() {
  QHash<QString, MeetingCard> next;
  // The list is in badge order already: the first conference of a chat is its badge.
  if (const auto& list = _upcoming.state().value) {
    for (const ChatMessage& m : *list) {
      if (!next.contains(m.chatId)) next.insert(m.chatId, *m.meeting);
    }
  }
  // No signal goes out when the badges are the same, though the list behind them was published
  // again. While there is no list, there are no badges.
  if (next == _cards) return;
  _cards = std::move(next);
  emit changed();
}

// ---- assistant plans ---------------------------------------------------------------

ConferenceAssistantsStore::ConferenceAssistantsStore(std::shared_ptr<SharedPreferences> prefs,
                                                     QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)) {}

// The plans of all chats share one stored object, so it is read, changed for this chat and written
// back whole. Saving a plan with nothing chosen removes the chat's entry.
void ConferenceAssistantsStore::save(const QString& chatId, const ConferenceAssistantsPlan& plan) {
  QJsonObject all = objectOf(_prefs->getString(conferenceAssistantsPreferenceKey()));
  if (plan.any()) {
    // of() reads these same keys; a change here must be made there too.
    all.insert(chatId, QJsonObject{{"s", plan.secretary},
                                   {"e", QJsonArray::fromStringList(plan.experts)},
                                   {"v", plan.video}});
  } else {
    all.remove(chatId);
  }
  _prefs->setString(conferenceAssistantsPreferenceKey(), compact(all));
}

// Gives no plan both for a chat without an entry and for an entry from which nothing usable can be
// read, so callers meet one kind of absence.
std::optional<ConferenceAssistantsPlan> ConferenceAssistantsStore::of(const QString& chatId) const {
  const QJsonValue entry =
      objectOf(_prefs->getString(conferenceAssistantsPreferenceKey())).value(chatId);
  if (!entry.isObject()) return std::nullopt;
  const QJsonObject o = entry.toObject();
  ConferenceAssistantsPlan plan;
  // A value of another type counts as false.
  plan.secretary = o.value("s").isBool() && o.value("s").toBool();
  for (const QJsonValue& v : o.value("e").toArray()) {
    if (v.isString()) plan.experts << v.toString();
  }
  plan.video = o.value("v").isBool() && o.value("v").toBool();
  if (!plan.any()) return std::nullopt;
  return plan;
}

// ---- providers ---------------------------------------------------------------------

const Provider<ConferenceAutoArchive> conferenceAutoArchiveProvider{
    "conferenceAutoArchiveProvider",
    [](ProviderScope&) { return std::make_unique<ConferenceAutoArchive>(); }};

const Provider<UpcomingMeetingsNotifier> upcomingMeetingsProvider{
    "upcomingMeetingsProvider", [](ProviderScope& scope) {
      // The values are matched to the fields of Parts by position, so their order must follow it.
      // The window is passed as a function because it may not be shown yet; build() asks for it
      // when the scan is about to begin.
      return std::make_unique<UpcomingMeetingsNotifier>(UpcomingMeetingsNotifier::Parts{
          scope.read(messagingSessionProvider), scope.read(messagesPortProvider),
          scope.read(chatListPortProvider), scope.read(accountProvider),
          scope.read(chatListProvider), preferencesOf(scope), scope.read(meetingClockProvider),
          scope.read(messagingClockProvider).shared(), scope.read(conferenceAutoArchiveProvider),
          [] { return shownWindow(); }});
    }};

void installConferenceByChat(ProviderScope& scope) {
  // Made on the first read, so the list is not scanned before a screen asks for it.
  scope.overrideWith<ConferenceByChatPort>(conferenceByChatProvider, [](ProviderScope& s) {
    // This read makes the list's notifier if nothing has yet, and its constructor starts the scan.
    return std::make_unique<ConferenceByChatNotifier>(s.read(upcomingMeetingsProvider));
  });
}

const Provider<ConferenceAssistantsStore> conferenceAssistantsProvider{
    "conferenceAssistantsProvider", [](ProviderScope& scope) {
      return std::make_unique<ConferenceAssistantsStore>(preferencesOf(scope));
    }};

}  // namespace orlind::app
