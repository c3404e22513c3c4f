/*
 * Backs the row of the person's own chat and the copying of messages into it. The own user id
 * doubles as the chat id, so presence, selection and opening all follow the signed-in account. The
 * row object starts once its ports are there, from the constructor or wired at component
 * completion; after that a change of chats, route or account reaches the property watch through
 * one handler, and the getters compute their values anew.
 */
#include "features/chats/saved_messages.h"

#include <QUrl>

#include "shell/simulation_clock.h"
#include "data/account/account_notifier.h"
#include "data/messaging/chat_state.h"
#include "data/router.h"
#include "features/chat_list/chat_list_model.h"
#include "features/chats/chat_screens_wiring.h"
#include "features/chats/forwarding.h"
#include "features/chat_list/new_chat_controller.h"

namespace orlind::app {

SavedRowView savedRow(const std::optional<ChatSummary>& chat, const QDateTime& now,
                      const QLocale& locale) {
  SavedRowView row;
  if (!chat) return row;
  if (chat->lastAt) row.timeText = shortTime(*chat->lastAt, now, locale);
  if (chat->lastNotice) {
    row.subtitleKind = "notice";
    row.noticeKind = chatNoticeKindName(chat->lastNotice->kind);
    row.noticeActor = chat->lastNotice->actorName.value_or(QString());
    row.noticeOwn = !chat->lastNotice->actor.has_value();
    row.noticeDevice = chat->lastNotice->deviceLabel.value_or(QString());
    row.noticeSeconds = chat->lastNotice->expiresInS;
    return row;
  }
  // The time is already set by now, so a chat without a last text can show the hint together with
  // a time.
  if (!chat->lastText) return row;
  const RowSubtitle s = rowSubtitle(*chat, std::nullopt, false);
  row.subtitleKind = s.kind;
  // The pair "\r\n" goes first: "a\r\nb" becomes "a b", while replacing the single characters
  // first would leave two spaces.
  row.subtitleBody = QString(s.body).replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
  row.kindKey = s.kindKey;
  return row;
}

SavedChatRow::SavedChatRow(QObject* parent) : QObject(parent) {
  _watch.look();
}

SavedChatRow::SavedChatRow(Ports ports, QObject* parent) : QObject(parent), _s(ports) {
  _watch.look();
  start();
}

SavedChatRow::~SavedChatRow() = default;

void SavedChatRow::componentComplete() {
  wireOnce(_s, this, savedChatRowPorts);
  start();
}

void SavedChatRow::start() {
  if (_started || !_s) return;
  _started = true;
  const auto follow = [this] { _watch.signalChanges(); };
  connect(&_s->chats, &ChatListNotifier::changed, this, follow);
  connect(&_s->router, &AppRouter::locationChanged, this, follow);
  connect(&_s->account, &AccountNotifier::accountChanged, this, follow);
  follow();
}

QString SavedChatRow::chatId() const { return _s ? _s->account.userId() : QString(); }

bool SavedChatRow::selected() const {
  const QString me = chatId();
  // Only the path is compared, so a query after it does not matter. The empty check keeps
  // "/chats/" from counting as selected while signed out.
  return !me.isEmpty() && QUrl(_s->router.location()).path() == "/chats/" + me;
}

SavedRowView SavedChatRow::row() const {
  const QString me = chatId();
  std::optional<ChatSummary> chat;
  if (!me.isEmpty()) {
    if (const ChatSummary* c = _s->chats.find(me)) chat = *c;
  }
  return savedRow(chat, _s ? _s->clock->now() : QDateTime::currentDateTime(), QLocale());
}

void SavedChatRow::open() {
  if (_s && present()) _s->router.go(chatRoute(chatId()));
}

void saveToSaved(const ForwardEnv& env, std::vector<ChatMessage> messages, const QString& ownUserId,
                 std::function<void(SavedResult, const ForwardResult&)> done) {
  if (ownUserId.isEmpty() || messages.empty()) return;
  // Counted before the list is moved into the forward, as the callback needs the number.
  const size_t chosen = messages.size();
  sendCopies(env, std::move(messages), {ownUserId},
             [ownUserId, chosen, done = std::move(done)](ForwardResult r) {
               const size_t arrived = r.sent.value(ownUserId).size();
               // With 3 chosen and 2 arrived the key is "forwardFailed", yet the chat can still be
               // opened, since one arrival is enough for that.
               done(SavedResult{arrived >= chosen ? "savedToSaved" : "forwardFailed",
                                arrived >= 1 ? ownUserId : QString()},
                    r);
             });
}

}  // namespace orlind::app
