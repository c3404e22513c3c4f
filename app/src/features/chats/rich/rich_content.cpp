/*
 * Sends polls, checklists and contact cards and carries out the actions on their bubbles. The
 * three sends copy their content, go through sendGated and the page's trust gate, and put the
 * resulting message into the page's list before announcing `sent`. Votes, closing and ticks call
 * the content port directly and leave the shown message untouched until the repository reports a
 * change. For ticks, _ticks remembers per message what was last sent, so that a new tap does not
 * undo one still on its way.
 */
#include "features/chats/rich/rich_content.h"

#include <QPointer>
#include <QUrl>

#include "data/router.h"
#include "features/chat_list/new_chat_controller.h"
#include "features/chats/chat_header.h"
#include "features/chats/peer_trust_gate.h"
#include "features/chats/rich/rich_drafts.h"
#include "shell/phone_format.h"

namespace orlind::app {

// With nothing reported as ticked, a tap on item 0 sends {0} over {} with one call in flight. A
// second tap on item 1 still sees {} reported, so it builds on {0} and sends {0, 1}; building on
// the report would send {1} and lose the first tick.
QSet<int> checklistBasis(const QSet<int>& reported, const std::optional<QSet<int>>& sent,
                         const QSet<int>& sentOver, int inFlight) {
  // Nothing was sent, or the report has caught up with it, so both sets agree.
  if (!sent || reported == *sent) return reported;
  // Still on its way: a call unanswered, or nothing reported since it went out.
  if (inFlight > 0 || reported == sentOver) return *sent;
  // No call is open and the report is neither the sent set nor the one it replaced, so something
  // else changed the list and the report wins.
  return reported;
}

RichContent::RichContent(ChatPageSite& page, SessionPort<RichContentPort>* content,
                         AppRouter* router, QObject* parent)
    : QObject(parent), _page(page), _content(content), _router(router) {}

// The pointer reaches into the page's messages and is good only until they change, so callers use
// it at once and let their callbacks capture the id instead.
const ChatMessage* RichContent::message(const QString& id) const {
  auto it = _page.messages().constFind(id);
  return it == _page.messages().constEnd() ? nullptr : &*it;
}

QString RichContent::viewer() const {
  return _page.viewerId();
}

// Sends through the page's peer-trust gate; the result lands in the list.
void RichContent::sendGated(const QString& kind,
                            std::function<void(RichContentPort&, Reply<ChatMessage>)> call,
                            std::function<void(MessagingResult<ChatMessage>)> landed) {
  QPointer<RichContent> guard(this);
  // The gate may run the first function twice, the second time after "Send anyway". `call` must
  // therefore leave its captured values intact, so that both runs send the same content.
  _page.trustGate().refusable(
      [guard, call](Reply<ChatMessage> done) {
        if (guard) call(**guard->_content, std::move(done));
      },
      [guard, kind, landed](std::optional<MessagingResult<ChatMessage>> r) {
        // The `landed` functions capture a plain `this`; this test is what keeps them from running
        // after the object is gone.
        if (!guard) return;
        if (!r) return emit guard->sendFailed(kind);  // declined: nothing went out
        landed(std::move(*r));
      });
}

void RichContent::sendPoll(PollDraft* draft, const QString& voteHint) {
  if (!draft || !draft->ready() || draft->busy() || !_page.wired() ||
      _page.header()->sendingClosed())
    return;
  // Set before the gate runs, so another press while a question or the send is open stops at the
  // test above.
  draft->setBusy(true);
  // Poll and fallback are taken now, so edits made to the sheet while the send waits do not reach
  // the message.
  const ChatPoll poll = draft->poll();
  const QString fallback = pollFallbackText(poll, voteHint);
  const QString chat = _page.chatId();
  sendGated(
      QStringLiteral("poll"),
      [chat, poll, fallback](RichContentPort& repo, Reply<ChatMessage> done) {
        repo.sendPoll(chat, poll, fallback, std::move(done));
      },
      [this, draft = QPointer<PollDraft>(draft)](MessagingResult<ChatMessage> r) {
        if (!r) {
          // The sheet may have closed meanwhile, hence the guarded pointer. Clearing busy lets the
          // same draft be sent again after a failure; after a success it stays set.
          if (draft) draft->setBusy(false);
          emit snack(QStringLiteral("errServer"));
          return emit sendFailed(QStringLiteral("poll"));
        }
        _page.upsert(*r);
        emit sent(QStringLiteral("poll"));
      });
}

void RichContent::sendChecklist(ChecklistDraft* draft) {
  if (!draft || !draft->ready() || draft->busy() || !_page.wired() ||
      _page.header()->sendingClosed())
    return;
  draft->setBusy(true);
  // As with the poll, list and fallback come from one snapshot, so the text always matches the
  // items sent.
  const ChatChecklist list = draft->checklist();
  const QString fallback = checklistFallbackText(list);
  const QString chat = _page.chatId();
  sendGated(
      QStringLiteral("checklist"),
      [chat, list, fallback](RichContentPort& repo, Reply<ChatMessage> done) {
        repo.sendChecklist(chat, list, fallback, std::move(done));
      },
      [this, draft = QPointer<ChecklistDraft>(draft)](MessagingResult<ChatMessage> r) {
        if (!r) {
          if (draft) draft->setBusy(false);
          emit snack(QStringLiteral("errServer"));
          return emit sendFailed(QStringLiteral("checklist"));
        }
        _page.upsert(*r);
        emit sent(QStringLiteral("checklist"));
      });
}

void RichContent::sendContact(const QString& userId, const QString& name, const QString& phone) {
  if (!_page.wired() || _page.header()->sendingClosed()) return;
  const QString shown = phone.isEmpty() ? QString() : formatPhone(phone);
  // An empty name is passed as none, so the card takes the formatted phone as its name. The card's
  // phone field keeps the number as it was given.
  const SharedContact card = sharedContactOf(
      {userId, phone, name.isEmpty() ? std::nullopt : std::optional(name), {}}, shown);
  const QString fallback =
      contactFallbackText(card, shown.isEmpty() ? std::nullopt : std::optional(shown));
  const QString chat = _page.chatId();
  sendGated(
      QStringLiteral("contact"),
      [chat, card, fallback](RichContentPort& repo, Reply<ChatMessage> done) {
        repo.sendContact(chat, card, fallback, std::move(done));
      },
      [this](MessagingResult<ChatMessage> r) {
        // The sheet is closed by now: a refusal is told, or the card would look sent.
        if (!r) {
          emit snack(QStringLiteral("errServer"));
          return emit sendFailed(QStringLiteral("contact"));
        }
        _page.upsert(*r);
        emit sent(QStringLiteral("contact"));
      });
}

void RichContent::vote(const QString& messageId, int option) {
  const ChatMessage* m = message(messageId);
  if (!_page.wired() || !m || !m->poll || m->deleted || _page.header()->sendingClosed()) return;
  // A press on a closed poll's row is told why nothing changes.
  if (m->poll->closed) return emit snack(QStringLiteral("pollClosed"));
  if (option < 0 || option >= m->poll->options.size()) return;
  const std::optional<int> current = m->poll->voteOf(viewer());
  std::optional<int> next;
  // An empty optional differs from any option, so a first vote is always set. With a current vote
  // of 2, a tap on 2 leaves `next` empty and withdraws it, while a tap on 0 moves the vote to 0.
  if (current != option) next = option;
  (*_content)->vote(messageId, next, guardedDone(this, [this](Done r) {
                      if (!r) emit snack(QStringLiteral("errServer"));
                    }));
}

void RichContent::closePoll(const QString& messageId, const QString& voteHint,
                            const QString& closedLabel) {
  const ChatMessage* m = message(messageId);
  if (!_page.wired() || !m || !m->poll || !m->outgoing || m->poll->closed ||
      _page.header()->sendingClosed())
    return;
  // A closed copy made only to build the fallback text; the message in the list stays open until
  // the repository reports it closed.
  const ChatPoll closed = m->poll->copyWith(true, std::nullopt);
  (*_content)->closePoll(messageId, pollFallbackText(closed, voteHint, closedLabel),
                         guardedDone(this, [this](Done r) {
                           if (!r) emit snack(QStringLiteral("errServer"));
                         }));
}

void RichContent::tick(const QString& messageId, int index) {
  const ChatMessage* m = message(messageId);
  if (!_page.wired() || !m || !m->checklist || m->deleted) return;
  // Only the author ticks (the repository refuses anyone else): a member's press is told so
  // rather than seeming to do nothing.
  if (!m->outgoing) return emit snack(QStringLiteral("checklistAuthorOnly"));
  if (_page.header()->sendingClosed()) return;
  if (index < 0 || index >= m->checklist->items.size()) return;
  ChatChecklist shown = *m->checklist;
  // The first tap creates an empty entry, and with no sent set the basis is simply what was
  // reported.
  Ticks& t = _ticks[messageId];
  shown.done = checklistBasis(m->checklist->done, t.sent, t.over, t.inFlight);
  const ChatChecklist next = shown.toggled(index);
  t.sent = next.done;
  // This keeps the reported set, not the one the tap built on, because checklistBasis compares
  // later reports with it to see whether anything has come back.
  t.over = m->checklist->done;
  // The entry is complete before the call goes out, since the answer's callback changes or erases
  // it; `t` is not used after this.
  ++t.inFlight;
  (*_content)->setChecklistDone(messageId, next.done, checklistFallbackText(next),
                                guardedDone(this, [this, messageId](Done r) {
                                  // Looked up afresh, because the refusal of another call may have
                                  // erased the entry since the tap.
                                  auto it = _ticks.find(messageId);
                                  if (it == _ticks.end()) return;
                                  --it->inFlight;
                                  // A success keeps the sent set: the answer can come before the
                                  // report, and until then taps go on building on it.
                                  if (r) return;
                                  // Refused: what the repository reports stands again.
                                  _ticks.erase(it);
                                  emit snack(QStringLiteral("errServer"));
                                }));
}

void RichContent::writeTo(const QString& messageId) {
  const ChatMessage* m = message(messageId);
  // A card without an account has no chat to open, and the viewer's own card leads nowhere.
  if (!_page.wired() || !m || !m->contact || !m->contact->onOrlind() ||
      m->contact->userId == viewer())
    return;
  QList<std::pair<QString, QString>> query;
  if (!m->contact->phone.isEmpty()) query.append({QStringLiteral("phone"), m->contact->phone});
  query.append({QStringLiteral("name"), m->contact->name});
  // The id and the values are encoded: a card's text cannot add route parameters.
  _router->go(chatRoute(m->contact->userId, query));
}

QString RichContent::callAddress(const QString& messageId) const {
  const ChatMessage* m = message(messageId);
  if (!m || !m->contact || m->contact->phone.isEmpty()) return {};
  // Uses the card's stored phone, not the formatted form shown to people.
  return QStringLiteral("tel:") + m->contact->phone;
}

}  // namespace orlind::app
