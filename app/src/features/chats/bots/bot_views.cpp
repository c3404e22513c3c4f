/*
 * Feeds the bot-only parts of a chat page: the button rows, the progress strip, the away note and
 * the presence line. The free functions are pure and get the time as a parameter, while BotViews
 * supplies them from the page and the clock. check() starts over on each call: it drops the old
 * timer, works out when the note is due, then either arms a new timer or raises the offline flag.
 * The status is refreshed last because its words depend on that flag. A button press runs apart
 * from this and keeps its own lock per message.
 */
#include "features/chats/bots/bot_views.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

#include "features/chat_list/new_bot_sheet.h"
#include "features/chats/contact_profile.h"
#include "features/chats/message_list_model.h"
#include "features/safety/safety_screens.h"
#include "l10n_catalogue.h"

namespace orlind::app {

QVariantList botButtonRows(const ChatMessage& m) {
  QVariantList out;
  if (m.deleted) return out;
  for (const BotButton& b : m.buttons) {
    const char* style = b.style == BotButtonStyle::Primary  ? "primary"
                        : b.style == BotButtonStyle::Danger ? "danger"
                                                            : "normal";
    out << QVariantMap{{"id", b.id},
                       {"label", b.label},
                       {"style", QString::fromLatin1(style)},
                       {"chosen", b.pressed}};
  }
  return out;
}

int botProgressFirstSegment(std::optional<double> progress) {
  // NaN has to leave here: std::clamp would hand it through, and converting it to int is
  // undefined.
  if (!progress || std::isnan(*progress)) return 0;
  const double p = std::clamp(*progress, 0.0, 1.0);
  // The cap keeps the last three segments lit however far the work is: 0.55 gives 5, while 0.8 and
  // 1.0 both give 7.
  return std::clamp(int(std::floor(p * 10)), 0, 7);
}

double botSegmentAlpha(int index, int first, double head, bool active) {
  if (index < first) return 0.18;
  if (!active) return 0.85;
  // Distance from the segment's middle to the head, negative while the head has not reached it.
  // With the head at 6, segment 5 has d = 0.5 and alpha 0.9, and segment 6 has d = -0.5 and stays
  // at 0.4.
  const double d = head - (index + 0.5);
  const double glow = d >= 0 && d <= 3 ? 1 - d / 3 : 0;
  return 0.4 + 0.6 * glow;
}

std::optional<QDateTime> botOfflineNoteAt(const std::vector<ChatMessage>& oldestFirst,
                                          const std::optional<QDateTime>& lastSeen,
                                          const QDateTime& now, const QDateTime& since) {
  auto newest = std::find_if(oldestFirst.rbegin(), oldestFirst.rend(),
                             [](const ChatMessage& m) { return !m.deleted; });
  if (newest == oldestFirst.rend() || !newest->outgoing) return std::nullopt;
  if (newest->status != MessageStatus::Sent) return std::nullopt;
  const bool seen = lastSeen && lastSeen->isValid();
  if (seen && *lastSeen > newest->sentAt) return std::nullopt;
  const int waitS = seen && lastSeen->msecsTo(now) <= 300'000 ? 45 : 5;
  // `since` keeps the note from appearing the moment an old chat opens. For a bot not seen yet, a
  // message sent at 12:00:00 and first noticed at 12:10:00 is due at 12:10:05, not 12:00:05.
  return std::max(newest->sentAt.addSecs(waitS), since.addSecs(5));
}

int BotLooks::firstSegment(double progress) const {
  return botProgressFirstSegment(progress < 0 ? std::nullopt : std::optional(progress));
}

double BotLooks::segmentAlpha(int index, int first, double head, bool active) const {
  return botSegmentAlpha(index, first, head, active);
}

BotViews::BotViews(ChatPageSite& page, SessionPort<MessagesPort>* messages,
                   std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent), _page(page), _messagesPort(messages), _clock(std::move(clock)) {}

BotViews::~BotViews() {
  cancelTimer();
}

void BotViews::cancelTimer() {
  // Also run while the page is being destroyed: only the clock kept with the timer is used.
  if (_timer && _timerClock) _timerClock->cancel(*_timer);
  _timer.reset();
  _timerClock.reset();
}

void BotViews::setOffline(bool on) {
  if (on == _offline) return;
  _offline = on;
  emit offlineChanged();
}

void BotViews::check() {
  // Dropping the old timer first means at most one is pending, however often this runs.
  cancelTimer();
  bool offline = false;
  const ChatSummary* s = _page.summary();
  if (s && s->bot && _page.wired() && _clock) {
    const QDateTime now = _clock->now();
    // Only the newest message that is not deleted counts: it alone is copied, not the whole list
    // (this runs with every change of the chat list).
    std::vector<ChatMessage> messages;
    const std::vector<QString> ids = _page.list().ids();
    for (auto id = ids.rbegin(); id != ids.rend() && messages.empty(); ++id) {
      const auto m = _page.messages().constFind(*id);
      if (m != _page.messages().constEnd() && !m->deleted) messages.push_back(*m);
    }
    auto newest = messages.rbegin();
    const QString newestId = newest == messages.rend() ? QString() : newest->id;
    // Forgets the waiting time of every message but the newest, so the hash holds one entry at
    // most.
    for (auto it = _waitSince.begin(); it != _waitSince.end();) {
      it = it.key() == newestId ? std::next(it) : _waitSince.erase(it);
    }
    // The first sighting is kept across checks; taking `now` each time would push the due time
    // ahead with every change of the list.
    if (newest != messages.rend() && newest->outgoing && newest->status == MessageStatus::Sent &&
        !_waitSince.contains(newestId))
      _waitSince.insert(newestId, now);
    const QDateTime since = _waitSince.value(newestId, now);
    if (const auto at = botOfflineNoteAt(messages, s->botOnlineAt, now, since)) {
      if (*at > now) {
        const qint64 ms = now.msecsTo(*at);
        _timerClock = _clock;
        // The cap of one day keeps the wait within an int. Waking too early does no harm, since
        // the callback calls check(), which arms the timer again.
        _timer = _timerClock->schedule(int(std::min<qint64>(ms, 24LL * 3600 * 1000)),
                                       [self = QPointer<BotViews>(this)] {
                                         if (!self) return;
                                         // The fired timer is forgotten before check(), which
                                         // would otherwise cancel an id that has already run.
                                         self->_timer.reset();
                                         self->_timerClock.reset();
                                         self->check();
                                       });
      } else {
        offline = true;
      }
    }
  }
  setOffline(offline);
  refreshStatus();
}

void BotViews::refreshStatus() {
  const ChatSummary* s = _page.summary();
  QString status;
  bool online = false;
  if (s && s->bot && _page.wired() && _clock) {
    const QDateTime now = _clock->now();
    online = !_offline && botOnline(s->botOnlineAt, now);
    status = botStatusText(safetyL10nOf(this), s->botOnlineAt, now, _offline);
  }
  // Both values share one signal, so they are stored together before it goes out.
  if (status == _status && online == _online) return;
  _status = status;
  _online = online;
  emit statusChanged();
}

void BotViews::press(const QString& messageId, const QString& buttonId) {
  if (!_page.wired() || _pending.contains(messageId)) return;
  const auto it = _page.messages().constFind(messageId);
  if (it == _page.messages().constEnd() || it->deleted) return;
  const auto button = std::find_if(it->buttons.begin(), it->buttons.end(),
                                   [&](const BotButton& b) { return b.id == buttonId; });
  // A chosen button locks the block: nothing more is pressed.
  if (button == it->buttons.end() || std::any_of(it->buttons.begin(), it->buttons.end(),
                                                 [](const BotButton& b) { return b.pressed; }))
    return;
  const QString prefix = QString::fromLatin1(kOpenChatPrefix);
  if (buttonId.startsWith(prefix)) {
    // "orlind-open:abc" opens chat "abc" and leaves no pending entry. An empty target, or one with
    // a slash, falls through and is pressed like an ordinary button.
    const QString target = buttonId.mid(prefix.size());
    if (!target.isEmpty() && !target.contains(u'/')) return _page.openChat(target);
  }
  // Locked before the request starts, so a second click is refused while the first is under way.
  _pending.insert(messageId, buttonId);
  emit pendingChanged();
  (*_messagesPort)->pressButton(messageId, buttonId, guardedDone(this, [this, messageId](Done r) {
                                  if (r) return;
                                  _pending.remove(messageId);
                                  emit pendingChanged();
                                }));
}

}  // namespace orlind::app
