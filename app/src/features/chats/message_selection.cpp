/*
 * Keeps an ordered list of selected message ids and runs the bulk actions over it. Ids are
 * resolved against the page's loaded messages at each use, so edits to a message are seen without
 * copying it here. Changes to the selection go through setIds, which signals them and recomputes
 * the offered actions. Actions that end the selection read what they need first, then clear it,
 * then act through the page, the messages port or a signal.
 */
#include "features/chats/message_selection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSet>
#include <memory>

#include "features/chats/chat_composer.h"
#include "features/chats/chat_header.h"
#include "features/chats/chat_selection.h"
#include "features/chats/voice_text_pairs.h"
#include "features/message_views/message_menu.h"

namespace orlind::app {

MessageSelection::MessageSelection(ChatPageSite& page, SessionPort<MessagesPort>* messages,
                                   QObject* parent)
    : QObject(parent), _page(page), _messagesPort(messages) {}

// selectingChanged fires only when the list turns from empty to non-empty or back, so going from
// one id to two emits idsChanged alone. Actions come last because computeActions reads the new
// _ids.
void MessageSelection::setIds(QStringList ids) {
  if (ids == _ids) return;
  const bool was = selecting();
  _ids = std::move(ids);
  emit idsChanged();
  if (selecting() != was) emit selectingChanged();
  setActions(computeActions());
}

void MessageSelection::setActions(const SelectionActions& actions) {
  if (actions == _actions) return;
  _actions = actions;
  emit actionsChanged();
}

void MessageSelection::refresh() {
  if (selecting()) setActions(computeActions());
}

void MessageSelection::toggle(const QString& messageId) {
  auto it = _page.messages().constFind(messageId);
  if (it == _page.messages().constEnd() || it->isSystem()) return;
  QStringList next = _ids;
  // removeAll returns how many entries it took out; 0 means the id was not selected, so it is
  // appended. This also keeps the list free of duplicates.
  if (next.removeAll(messageId) == 0) next << messageId;
  setIds(std::move(next));
}

void MessageSelection::clear() {
  setIds({});
}

void MessageSelection::drop(const QString& messageId) {
  if (!_ids.contains(messageId)) return;
  QStringList next = _ids;
  next.removeAll(messageId);
  setIds(std::move(next));
}

// Ids that are no longer loaded are skipped, so the result can be shorter than _ids.
std::vector<ChatMessage> MessageSelection::messages() const {
  std::vector<ChatMessage> out;
  for (const QString& id : _ids) {
    if (auto it = _page.messages().constFind(id); it != _page.messages().constEnd())
      out.push_back(*it);
  }
  return oldestFirst(std::move(out));
}

SelectionActions MessageSelection::computeActions() const {
  const std::vector<ChatMessage> sel = messages();
  // Both sizes must be 1: with two ids selected and one of them loaded, sel has one entry, yet
  // reply and retry must not be offered.
  const ChatMessage* single = sel.size() == 1 && _ids.size() == 1 ? &sel.front() : nullptr;
  const bool forward = canForwardAll(sel);
  const bool saved = _page.header()->saved();
  return {.copy = !joinSelectedTexts(sel).isEmpty(),
          .more = _ids.size() == 1 || (!saved && forward),
          .forward = forward,
          .reply = single && !single->deleted && !single->viewOnce && !isFailedOwn(*single),
          .singleFailed = single && isFailedOwn(*single)};
}

void MessageSelection::copy() {
  const QString text = joinSelectedTexts(messages());
  if (auto* clip = QGuiApplication::clipboard()) clip->setText(text);
  clear();
  emit snack("copied");
}

bool MessageSelection::deleteForEveryoneOffered() const {
  return !_page.header()->saved() && canDeleteAllForEveryone(messages());
}

void MessageSelection::deleteAll(bool forEveryone) {
  if (!_page.wired()) return;
  std::vector<ChatMessage> chosenMessages = messages();
  // Must run before clear(), since the offer is judged from the current selection. A refused
  // request falls back to deleting for oneself.
  if (forEveryone && !deleteForEveryoneOffered()) forEveryone = false;
  clear();
  if (chosenMessages.empty()) return;
  // A selected voice note shown through its voice-as-text twin takes the twin along, as the
  // message menu's delete does.
  QSet<QString> chosen;
  for (const ChatMessage& m : chosenMessages) chosen.insert(m.id);
  // n is fixed before the loop, so twins appended below are not searched for twins of their own.
  // Indexing stays valid when push_back reallocates.
  for (std::size_t i = 0, n = chosenMessages.size(); i < n; ++i) {
    const QString twin = voiceTextTwinOf(chosenMessages[i].id, _page.messages());
    if (twin.isEmpty() || chosen.contains(twin)) continue;
    chosen.insert(twin);
    chosenMessages.push_back(_page.messages().value(twin));
  }
  // Every item is tried; a failure is reported once, after the last reply.
  struct Tally {
    int left = 0;
    bool failed = false;
  };
  auto tally = std::make_shared<Tally>();
  // Set in full before the first call, so an early reply cannot bring the count to zero. With
  // three messages and two failures, left goes 3, 2, 1, 0 and one snack is emitted.
  tally->left = static_cast<int>(chosenMessages.size());
  for (const ChatMessage& m : chosenMessages) {
    (*_messagesPort)->deleteMessage(m.id, forEveryone, guardedDone(this, [this, tally](Done r) {
                                      if (!r) tally->failed = true;
                                      if (--tally->left == 0 && tally->failed)
                                        emit snack("errServer");
                                    }));
    // Deleting for oneself takes the message off the page without waiting for the reply.
    if (!forEveryone) _page.remove(m.id);
    _page.composer()->forget(m.id);
  }
}

void MessageSelection::reply() {
  // Computed afresh instead of read from _actions, so a message changed since the last refresh is
  // judged as it is now.
  if (!computeActions().reply) return;
  const QString id = _ids.front();
  clear();
  _page.composer()->startReply(id);
}

void MessageSelection::retry() {
  const std::vector<ChatMessage> sel = messages();
  clear();
  if (sel.size() == 1) _page.retry(sel.front().id);
}

void MessageSelection::forward() {
  QStringList ids;
  // Ids go out oldest first, not in the order they were selected.
  for (const ChatMessage& m : messages()) ids << m.id;
  clear();
  if (!ids.isEmpty()) emit forwardAsked(ids);
}

void MessageSelection::save() {
  std::vector<ChatMessage> chosen = messages();
  clear();
  _page.saveMessages(std::move(chosen));
}

QString MessageSelection::takeSingle() {
  if (_ids.size() != 1) return {};
  const QString id = _ids.front();
  clear();
  return id;
}

}  // namespace orlind::app
