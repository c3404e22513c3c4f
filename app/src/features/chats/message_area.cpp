/*
 * Loads a chat's messages page by page, keeps them in a hash by id, and drives the list model that
 * shows them in time order. The model reads message content back through a lookup into that hash,
 * so a message is stored before its row is announced. Replies from the messages port come back
 * through guarded callbacks; a token tells a stale first load from the current one, and jumps
 * queue up behind a running load of older messages. Removal goes through remove, either at once or
 * after the dust or fade of vanish, and short-lived marks tell the view which rows came or went
 * while the chat was open.
 */
#include "features/chats/message_area.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include "data/meetings/meeting_post.h"
#include "design/vanish.h"
#include "features/chats/voice_text_pairs.h"

namespace orlind::app {

namespace {
// Whether a message adds to its chat's unread count, as the store counts: what the peer wrote
// in the chat itself, and a call of theirs that was missed.
bool countsUnread(const ChatMessage& m) {
  if (m.outgoing || m.notice || m.groupEvent || m.threadRoot) return false;
  return !m.call || (!m.call->outgoing && m.call->outcome == CallOutcome::missed);
}
}  // namespace

MessageArea::MessageArea(ChatPageSite& page, SessionPort<MessagesPort>* messages, QObject* parent)
    : QObject(parent), _page(page), _messagesPort(messages) {
  // The model holds no message itself and asks here each time it needs one. The pointer leads into
  // the hash, so it is good only until _messages changes next.
  _list = std::make_unique<MessageListModel>([this](const QString& id) -> const ChatMessage* {
    auto it = _messages.constFind(id);
    return it == _messages.constEnd() ? nullptr : &*it;
  });
  // Single shot, so a jump made while a highlight is showing restarts the 1800 ms instead of
  // ending the new highlight early.
  _highlightTimer.setSingleShot(true);
  _highlightTimer.setInterval(1800);
  connect(&_highlightTimer, &QTimer::timeout, this, [this] { setHighlight({}); });
}

MessageArea::~MessageArea() = default;

// ---- the values ----------------------------------------------------------------

void MessageArea::setLoading(bool first, bool failed) {
  if (first != _loadingFirst) {
    _loadingFirst = first;
    emit loadingFirstChanged();
  }
  if (failed != _loadFailed) {
    _loadFailed = failed;
    emit loadFailedChanged();
  }
}

void MessageArea::setLoadingOlder(bool on) {
  if (on == _loadingOlder) return;
  _loadingOlder = on;
  emit loadingOlderChanged();
}

void MessageArea::setHasOlder(bool on) {
  if (on == _hasOlder) return;
  _hasOlder = on;
  emit hasOlderChanged();
}

void MessageArea::setNewBelow(int count) {
  if (count == _newBelow) return;
  _newBelow = count;
  emit newBelowChanged();
}

void MessageArea::setAtBottom(bool on) {
  if (on == _atBottom) return;
  _atBottom = on;
  emit atBottomChanged();
}

void MessageArea::setHighlight(const QString& id) {
  // The list is told even when the id is unchanged, so a second jump to the same message announces
  // its row again; only the property signal is held back.
  _list->setHighlight(id);
  if (id == _highlightId) return;
  _highlightId = id;
  emit highlightIdChanged();
}

void MessageArea::setPeerTyping(bool typing, int progress) {
  if (typing != _peerTyping) {
    _peerTyping = typing;
    emit peerTypingChanged();
  }
  if (progress != _typingProgress) {
    _typingProgress = progress;
    emit typingProgressChanged();
  }
}

void MessageArea::received() {
  if (!_atBottom) setNewBelow(_newBelow + 1);
  if (_peerTyping) {
    _peerTyping = false;
    emit peerTypingChanged();
  }
}

void MessageArea::dropUnreadAnchor() {
  if (_unreadAnchorId.isEmpty()) return;
  _unreadAnchorId.clear();
  _list->setUnreadAnchor({});
}

std::vector<ChatMessage> MessageArea::ordered() const {
  std::vector<ChatMessage> out;
  // The hash has no order of its own, so the order comes from the list's ids. An id without a
  // loaded message is skipped.
  for (const QString& id : _list->ids()) {
    if (auto it = _messages.constFind(id); it != _messages.constEnd()) out.push_back(*it);
  }
  return out;
}

// ---- bookkeeping ------------------------------------------------------------

bool MessageArea::upsert(const ChatMessage& m) {
  if (isMeetingServiceMessage(m)) return false;
  const bool known = _list->contains(m.id);
  // Stored before the list is touched: inserting or updating a row makes views read it at once,
  // through the lookup into this hash.
  _messages.insert(m.id, m);
  if (!known) {
    // Marked before the row is inserted, because the view may ask takeArrival while the insertion
    // is being announced. Nothing is marked during the first load, whose rows are not arrivals.
    if (!_loadingFirst) mark(_arriving, m.id);
    _list->insertByTime(m);
  } else {
    // A known message keeps its place in the list; only its content is announced again.
    _list->update(m.id);
  }
  refreshVoiceText(m);
  return true;
}

void MessageArea::refreshVoiceText(const ChatMessage& m) {
  for (const QString& id : voiceTextPartners(m, _messages)) _list->refresh(id);
}

void MessageArea::vanish(const QString& id) {
  if (_fading.contains(id)) return;  // already on its way out
  const auto it = _messages.constFind(id);
  // Only a disappearing or view-once message crumbles or fades; any other goes at once.
  if (it == _messages.constEnd() || !(it->expiresInS >= 1 || it->viewOnce)) {
    // An id that is not loaded comes this way too, and remove still emits removed for it.
    remove(id);
    return;
  }
  // The question is answered during the emit: a receiver that can play the dust calls
  // vanishStarted with this id before the emit returns. An answer that comes later finds
  // _vanishing empty and is ignored, and the fade below is used.
  _vanishing = id;
  _dustStarted = false;
  emit vanishAsked(id);
  _vanishing.clear();
  if (_dustStarted) {
    remove(id, false);  // the dust plays where the bubble stood
    return;
  }
  // The row stays in the list while its id is in _fading, so the view has something to fade; the
  // timer then takes both out. With this as the timer's context, nothing runs once the area is
  // destroyed.
  _fading << id;
  emit fadingChanged();
  QTimer::singleShot(kVanishFallbackDurationMs, this, [this, id] {
    if (_fading.removeAll(id) == 0) return;
    emit fadingChanged();
    remove(id, false);  // faded out already
  });
}

void MessageArea::vanishStarted(const QString& messageId) {
  if (!_vanishing.isEmpty() && messageId == _vanishing) _dustStarted = true;
}

void MessageArea::remove(const QString& id, bool animated) {
  // Marked while the row is still there, since the view asks takeLeaving as the row goes. Callers
  // that already played dust or a fade pass false, so the row does not move out a second time.
  if (animated && _list->contains(id)) mark(_leaving, id);
  // A voice note's text twin (or a text's notes) is shown on its own again.
  const auto gone = _messages.constFind(id);
  // The partners are found from the message itself, so this must happen before it leaves the hash;
  // the iterator is not valid after that.
  const QStringList partners =
      gone == _messages.constEnd() ? QStringList() : voiceTextPartners(*gone, _messages);
  _messages.remove(id);
  _list->remove(id);
  // Refreshed only after the removal, so the partners are judged without the message that went.
  for (const QString& p : partners) _list->refresh(p);
  emit removed(id);
}

namespace {
// How long a mark waits for the list: the list applies its model's changes before the next frame.
constexpr qint64 kMarkLifeMs = 1000;
// Milliseconds since the first call, from a clock that a change of the system time does not move.
qint64 monotonicMs() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}
}  // namespace

void MessageArea::mark(QHash<QString, qint64>& marks, const QString& id) {
  const qint64 now = monotonicMs();
  for (auto it = marks.begin(); it != marks.end();) {
    // Each new mark sweeps out the expired ones, so marks nobody asked for do not pile up. One set
    // at 5000 survives a sweep at 6000 and goes at 6001.
    it = now - it.value() > kMarkLifeMs ? marks.erase(it) : std::next(it);
  }
  marks.insert(id, now);
}

bool MessageArea::take(QHash<QString, qint64>& marks, const QString& id) {
  const auto it = marks.constFind(id);
  if (it == marks.constEnd()) return false;
  // The mark is used up whether or not it is still fresh, so a second question about the same row
  // gets false.
  const bool fresh = monotonicMs() - it.value() <= kMarkLifeMs;
  marks.erase(it);
  return fresh;
}

bool MessageArea::takeArrival(const QString& messageId) {
  return take(_arriving, messageId);
}
bool MessageArea::takeLeaving(const QString& messageId) {
  return take(_leaving, messageId);
}

// ---- loading ------------------------------------------------------------------

void MessageArea::loadFirst() {
  setLoading(true, false);
  // Read before the request goes out and kept for the reply, so a count that changes meanwhile
  // does not move the divider.
  const ChatSummary* summary = _page.summary();
  const int unread = summary ? summary->unread : 0;
  const quint64 token = ++_firstLoad;
  (*_messagesPort)
      ->listMessages(_page.chatId(), kPageSize, std::nullopt,
                     guarded<std::vector<ChatMessage>>(
                         this, [this, unread, token](MessagingResult<std::vector<ChatMessage>> r) {
                           // With two loads running, the first holds token 1 while _firstLoad is
                           // 2, so its reply changes nothing, not even the loading flags.
                           if (token != _firstLoad) return;  // a newer first load runs
                           if (!r) {
                             setLoading(false, true);
                             return;
                           }
                           // Counted before meeting data is filtered out: 50 fetched with 3 of
                           // them hidden shows 47 rows, yet the page was full and older messages
                           // may follow.
                           const size_t fetched = r->size();
                           std::vector<ChatMessage> page;  // newest first
                           for (ChatMessage& m : *r) {
                             if (!isMeetingServiceMessage(m)) page.push_back(std::move(m));
                           }
                           // The rows kept and the rows that come read the page's messages while
                           // the list changes; what the page no longer holds goes after.
                           QSet<QString> kept;
                           for (const ChatMessage& m : page) {
                             _messages.insert(m.id, m);
                             kept.insert(m.id);
                           }
                           std::vector<ChatMessage> oldestFirst(page.rbegin(), page.rend());
                           // A new page is neither an arrival nor a deletion, so marks left from
                           // before must not animate its rows.
                           _arriving.clear();
                           _leaving.clear();
                           _list->replaceAll(oldestFirst);
                           for (auto it = _messages.begin(); it != _messages.end();) {
                             it = kept.contains(it.key()) ? std::next(it) : _messages.erase(it);
                           }
                           if (unread > 0) {
                             // Only what the count counted: a notice or an answered call among the
                             // unread would put the divider below the oldest of them.
                             std::vector<const ChatMessage*> incoming;
                             for (const ChatMessage& m : page) {
                               if (countsUnread(m)) incoming.push_back(&m);
                             }
                             if (!incoming.empty()) {
                               // The list is newest first, so index unread - 1 is the oldest
                               // unread one: 3 unread among 5 gives index 2. With 8 unread the
                               // index is held at 4, the oldest of this page.
                               const int idx =
                                   std::clamp(unread - 1, 0, static_cast<int>(incoming.size()) - 1);
                               _unreadAnchorId = incoming[static_cast<size_t>(idx)]->id;
                               _list->setUnreadAnchor(_unreadAnchorId);
                               if (_unreadAtOpen != unread) {
                                 _unreadAtOpen = unread;
                                 emit unreadAtOpenChanged();
                               }
                             }
                           }
                           setHasOlder(fetched >= static_cast<size_t>(kPageSize));
                           // Ends the loading state before anything jumps, because jumpStep gives
                           // up while _loadingFirst is set.
                           setLoading(false, false);
                           emit firstPageShown();
                           const QString msg = _page.args().value("msg").toString();
                           if (!msg.isEmpty()) {
                             // Queued, so the jump starts after this reply is fully handled. A
                             // message asked for by the page's arguments takes precedence over
                             // scrolling to the divider.
                             QMetaObject::invokeMethod(
                                 this, [this, msg] { jumpTo(msg); }, Qt::QueuedConnection);
                           } else if (!_unreadAnchorId.isEmpty() && unread >= 11) {
                             emit scrollRequested(_list->rowOf(_unreadAnchorId), 0.8, 0);
                           }
                         }));
}

void MessageArea::loadOlder() {
  if (_loadingFirst || _loadingOlder || !_hasOlder) return;
  QString cursor;
  for (const QString& id : _list->ids()) {
    if (auto it = _messages.constFind(id); it != _messages.constEnd()) {
      // The ids run oldest first, so the first one with a loaded message is the oldest, and the
      // next page continues from it.
      cursor = id;
      break;
    }
  }
  if (cursor.isEmpty()) return;
  setLoadingOlder(true);
  (*_messagesPort)
      ->listMessages(_page.chatId(), kPageSize, cursor,
                     guarded<std::vector<ChatMessage>>(
                         this, [this](MessagingResult<std::vector<ChatMessage>> r) {
                           if (r) {
                             const size_t fetched = r->size();
                             std::vector<ChatMessage> fresh;  // oldest first, not yet loaded
                             // The reply is newest first and the list wants oldest first, hence
                             // the backward walk. Messages already loaded are left out, as
                             // insertFront does not look for duplicates.
                             for (auto it = r->rbegin(); it != r->rend(); ++it) {
                               if (isMeetingServiceMessage(*it) || _messages.contains(it->id))
                                 continue;
                               fresh.push_back(*it);
                             }
                             for (const ChatMessage& m : fresh) _messages.insert(m.id, m);
                             _list->insertFront(fresh);
                             // A separate pass after all are stored, since a voice note and its
                             // text may come in the same page.
                             for (const ChatMessage& m : fresh) refreshVoiceText(m);
                             setHasOlder(fetched >= static_cast<size_t>(kPageSize));
                           }
                           // Reached on failure too, so waiting jumps go on. _hasOlder is then
                           // unchanged and the page can be asked for again.
                           finishOlder();
                         }));
}

void MessageArea::finishOlder() {
  setLoadingOlder(false);
  std::vector<std::function<void()>> waiting;
  // Swapped out first, because a waiting jump may need another page and push a new entry into
  // _afterOlder while these run.
  waiting.swap(_afterOlder);
  for (auto& f : waiting) f();
}

void MessageArea::reconcile() {
  (*_messagesPort)
      ->listMessages(_page.chatId(), kPageSize, std::nullopt,
                     guarded<std::vector<ChatMessage>>(
                         this, [this](MessagingResult<std::vector<ChatMessage>> r) {
                           if (!r || r->empty()) return;
                           // The page speaks only for the time between its oldest and newest
                           // message. Anything loaded outside that range is left alone.
                           const QDateTime oldest = r->back().sentAt, newest = r->front().sentAt;
                           QSet<QString> present;
                           for (const ChatMessage& m : *r) present.insert(m.id);
                           // Removing through the page may change _messages, so the walk goes over
                           // a copy. QHash shares its data until one side is written to, which
                           // keeps the copy cheap.
                           const QHash<QString, ChatMessage> copy = _messages;
                           for (const ChatMessage& m : copy) {
                             if (m.sentAt < oldest || m.sentAt > newest || present.contains(m.id))
                               continue;
                             // Own messages still sending or failed stay, even when the listing
                             // does not have them.
                             if (m.outgoing && (m.status == MessageStatus::Sending ||
                                                m.status == MessageStatus::Failed)) {
                               continue;
                             }
                             _page.remove(m.id);
                           }
                           for (const ChatMessage& m : *r) {
                             if (_messages.contains(m.id)) _page.upsert(m);
                           }
                         }));
}

// ---- jumps and scrolling --------------------------------------------------------

void MessageArea::jumpTo(const QString& messageId) {
  // Twenty tries of 50 messages let a jump reach about 1000 messages further back.
  jumpStep(messageId, kJumpTries);
}

void MessageArea::jumpStep(const QString& id, int triesLeft) {
  if (_messages.contains(id)) {
    setHighlight(id);
    _highlightTimer.start();
    emit scrollRequested(_list->rowOf(id), 0.5, 300);
    return;
  }
  if (!_hasOlder || triesLeft <= 0 || _loadingFirst) {
    emit snack("replyNotFound");
    return;
  }
  QPointer<MessageArea> self(this);
  if (_loadingOlder) {
    // A load already running is waited for, not counted as one of the tries.
    _afterOlder.push_back([self, id, triesLeft] {
      if (self) self->jumpStep(id, triesLeft);
    });
    return;
  }
  // Queued before loadOlder is called, so it is already waiting if the reply comes within that
  // call.
  _afterOlder.push_back([self, id, triesLeft] {
    if (self) self->jumpStep(id, triesLeft - 1);
  });
  loadOlder();
}

void MessageArea::onScrolled(qreal offset) {
  // An offset of 79 counts as the bottom and clears the count below; 80 counts as scrolled up, and
  // received then starts counting.
  const bool bottom = offset < 80;
  setAtBottom(bottom);
  if (bottom) setNewBelow(0);
}

void MessageArea::scrolledToBottom() {
  emit scrollToNewestRequested();
  setNewBelow(0);
}

}  // namespace orlind::app
