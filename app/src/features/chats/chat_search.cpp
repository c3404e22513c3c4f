/*
 * Runs the search of one conversation and keeps track of the current hit. Each new text restarts a
 * single-shot timer whose timeout calls run, and the answer goes through take, which replaces the
 * hits, selects the first and jumps to it. step moves within those hits, and close drops the
 * query, the hits and the pending timer.
 */
#include "features/chats/chat_search.h"

#include <algorithm>

#include "features/chats/message_area.h"

namespace orlind::app {

ChatSearch::ChatSearch(ChatPageSite& page, SessionPort<MessagesPort>* messages, QObject* parent)
    : QObject(parent), _page(page), _messagesPort(messages) {
  _debounce.setSingleShot(true);
  _debounce.setInterval(kDebounceMs);
  connect(&_debounce, &QTimer::timeout, this, &ChatSearch::run);
}

void ChatSearch::open() {
  if (_searching) return;
  _searching = true;
  emit searchingChanged();
}

void ChatSearch::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  // Starting a running timer begins its interval again: with changes at 0, 100 and 200 ms, run is
  // called once, at about 450 ms.
  _debounce.start();
  emit textChanged();
}

void ChatSearch::setHits(std::vector<ChatMessage> hits) {
  const int before = hitCount();
  _hits = std::move(hits);
  if (hitCount() != before) emit hitCountChanged();
}

void ChatSearch::setHitIndex(int index) {
  if (index == _hitIndex) return;
  _hitIndex = index;
  emit hitIndexChanged();
}

void ChatSearch::run() {
  if (!_page.wired()) return;
  const QString text = _text;
  auto take = [this, text](std::vector<ChatMessage> hits) {
    if (!_searching || text != _text) return;  // typed on, or closed meanwhile
    setHits(std::move(hits));
    setHitIndex(_hits.empty() ? -1 : 0);
    if (!_hits.empty()) _page.messageArea()->jumpTo(_hits.front().id);
  };
  // A blank query clears the hits at once, without asking the port.
  if (text.trimmed().isEmpty()) return take({});
  (*_messagesPort)
      ->searchMessages(text, _page.chatId(),
                       guarded<std::vector<ChatMessage>>(
                           this, [take](MessagingResult<std::vector<ChatMessage>> r) {
                             // A failed search is no answer: the hits and the count stay as they
                             // were.
                             if (r) take(std::move(*r));
                           }));
}

void ChatSearch::step(int step) {
  if (_hits.empty()) return;
  // Clamped, not wrapped: with 3 hits and index 2, a step of +1 gives 2 again, so nothing is
  // signalled or jumped to.
  const int next = std::clamp(_hitIndex + step, 0, hitCount() - 1);
  if (next == _hitIndex) return;
  setHitIndex(next);
  _page.messageArea()->jumpTo(_hits[static_cast<size_t>(next)].id);
}

void ChatSearch::close() {
  _debounce.stop();
  if (!_text.isEmpty()) {
    _text.clear();
    emit textChanged();
  }
  setHits({});
  setHitIndex(-1);
  if (_searching) {
    _searching = false;
    emit searchingChanged();
  }
}

}  // namespace orlind::app
