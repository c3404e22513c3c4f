// The demo's messages: reading, sending, editing, reactions, pins and forwarding.

#include <QFileInfo>
#include <algorithm>

#include "demo/fake_concerns.h"

namespace orlind::app {

// Pages backwards from beforeId, which is itself left out, and gives the newest message first.
// With ten messages, limit 3 and beforeId at index 7, the page holds indices 6, 5 and 4. An
// unknown chat or a limit of zero or less gives an empty page, not an error.
void FakeMessages::listMessages(const QString& chatId, int limit, std::optional<QString> beforeId,
                                Reply<std::vector<ChatMessage>> done) {
  std::vector<ChatMessage> page;
  auto chat = _w.chats.constFind(chatId);
  if (chat != _w.chats.constEnd() && limit > 0) {
    const auto& list = *chat;
    size_t end = list.size();  // exclusive
    if (beforeId) {
      Located at = _w.find(*beforeId);
      // The id counts only if it sits in this chat's own list. Otherwise end stays at the list
      // size and the page starts at the newest message.
      if (at && at.chat == &_w.chats[chatId]) end = at.index;
    }
    // The test reads i before lowering it, so the unsigned index stops at 0 instead of wrapping
    // round.
    for (size_t i = end; i-- > 0 && page.size() < static_cast<size_t>(limit);)
      page.push_back(list[i]);
  }
  _w.complete(done, MessagingResult<std::vector<ChatMessage>>(std::move(page)));
}

// Matches a case-insensitive substring of the text. A blank query finds nothing, and peerUserId is
// compared with the chat id, so it narrows the search to that one chat.
void FakeMessages::searchMessages(const QString& query, std::optional<QString> peerUserId,
                                  Reply<std::vector<ChatMessage>> done) {
  const QString q = query.trimmed().toLower();
  std::vector<ChatMessage> hits;
  if (!q.isEmpty()) {
    for (const QString& chatId : _w.chatOrder) {
      if (peerUserId && *peerUserId != chatId) continue;
      for (const ChatMessage& m : _w.chats.value(chatId)) {
        if (!m.deleted && m.text.toLower().contains(q)) hits.push_back(m);
      }
    }
    // Hits arrive chat by chat, so they are sorted across chats here. The cut to 50 must come
    // afterwards, or newer hits from a later chat would be lost.
    std::stable_sort(hits.begin(), hits.end(), [](const ChatMessage& a, const ChatMessage& b) {
      return a.sentAt > b.sentAt;
    });
    if (hits.size() > 50) hits.resize(50);
  }
  _w.complete(done, MessagingResult<std::vector<ChatMessage>>(std::move(hits)));
}

// The reply preview is taken now, from the quoted message as it stands. sendOwn does the refusal
// checks, and done gets the message while it is still Sending; later steps arrive as events.
void FakeMessages::sendText(const QString& chatId, const QString& text,
                            std::optional<QString> replyToId, Reply<ChatMessage> done) {
  ChatMessage m;
  m.text = text;
  if (replyToId) {
    m.replyTo = _w.replyPreview(*replyToId);
  }
  _w.sendOwn(chatId, std::move(m), std::move(done));
}

// Works on a copy and hands it to replace, which stores it under the same id and emits the update.
// Position, sentAt and status stay as they were.
void FakeMessages::editMessage(const QString& messageId, const QString& text, DoneReply done) {
  Located at = _w.find(messageId);
  if (!at)
    return _w.completeDone(done,
                           std::unexpected(MessagingError::badState("no message " + messageId)));
  if (!at->outgoing || at->deleted) {
    return _w.completeDone(
        done, std::unexpected(MessagingError::badState("only own messages can be edited")));
  }
  ChatMessage m = *at.operator->();
  m.text = text;
  m.editedAt = _w.now();
  _w.replace(std::move(m));
  _w.completeDone(done);
}

// For everyone, the message stays in its place as an emptied, deleted entry. For the user alone,
// it leaves the list altogether, whoever sent it. An unknown id counts as done.
void FakeMessages::deleteMessage(const QString& messageId, bool forEveryone, DoneReply done) {
  Located at = _w.find(messageId);
  if (!at) return _w.completeDone(done);
  if (forEveryone) {
    if (!at->outgoing) {
      return _w.completeDone(done, std::unexpected(MessagingError::badState(
                                       "only own messages can be deleted for everyone")));
    }
    // Reactions live in their own map, so they are dropped there as well as on the message.
    _w.reactions.remove(messageId);
    ChatMessage m = *at.operator->();
    m.deleted = true;
    m.text.clear();
    m.reactions.clear();
    _w.replace(std::move(m));
  } else {
    // Copied before the erase, because at refers to the slot that is about to go.
    const QString chatId = at->chatId;
    at.chat->erase(at.chat->begin() + static_cast<std::ptrdiff_t>(at.index));
    _w.chatOfMessage.remove(messageId);
    _w.reactions.remove(messageId);
    _w.emitChatChanged(chatId);
  }
  _w.completeDone(done);
}

// The own reaction is stored under an empty user id, and there is at most one: setting a second
// emoji replaces the first, and a null or empty one just removes it. withReactions then rebuilds
// the counts and, on a meeting card, the replies.
void FakeMessages::react(const QString& messageId, std::optional<QString> emoji, DoneReply done) {
  Located at = _w.find(messageId);
  if (at && !at->deleted) {
    auto& list = _w.reactions[messageId];
    list.erase(
        std::remove_if(list.begin(), list.end(), [](const auto& p) { return p.first.isEmpty(); }),
        list.end());
    if (emoji && !emoji->isEmpty()) list.emplace_back(QString(), *emoji);
    _w.replace(_w.withReactions(*at.operator->()));
  }
  _w.completeDone(done);
}

void FakeMessages::pinMessage(const QString& chatId, std::optional<QString> messageId,
                              DoneReply done) {
  // A group's pin follows who may change the group.
  if (isGroupChatId(chatId) &&
      (!_w.groups.contains(chatId) || !canEditGroup(_w.groups.value(chatId)))) {
    return _w.completeDone(done, std::unexpected(MessagingError::badState("no group " + chatId)));
  }
  // A chat has one pin, and no pin reads as an empty string. Comparing before and after keeps
  // quiet when the same message is pinned again or nothing was pinned.
  const QString before = _w.pinnedMessage.value(chatId);
  if (!messageId) {
    _w.pinnedMessage.remove(chatId);
  } else {
    Located at = _w.find(*messageId);
    // The message must belong to this chat, so a pin cannot point into another one.
    if (!at || at->chatId != chatId || at->deleted || at->viewOnce) {
      return _w.completeDone(done,
                             std::unexpected(MessagingError::badState("cannot pin " + *messageId)));
    }
    _w.pinnedMessage[chatId] = *messageId;
  }
  if (before != _w.pinnedMessage.value(chatId)) {
    _w.emitChatChanged(chatId);
  }
  _w.completeDone(done);
}

// Restarts a Failed message; for others it does nothing and still reports done. The id goes into
// retried so that deliver lets a "#fail" text through this time, and the status must be Sending
// again because deliver ignores anything else.
void FakeMessages::retry(const QString& messageId, DoneReply done) {
  Located at = _w.find(messageId);
  if (at && at->status == MessageStatus::Failed) {
    _w.retried.insert(messageId);
    _w.setStatus(messageId, MessageStatus::Sending);
    _w.startDelivery(messageId);
  }
  _w.completeDone(done);
}

void FakeMessages::forwardAttachment(const QString& messageId, const QStringList& targets,
                                     Reply<std::vector<ChatMessage>> done) {
  using Result = MessagingResult<std::vector<ChatMessage>>;
  Located at = _w.find(messageId);
  if (!at || at->deleted || !at->attachment) {
    return _w.complete(done,
                       Result(std::unexpected(MessagingError::badState("nothing to forward"))));
  }
  if (_noReuse.contains(messageId)) {
    return _w.complete(done, Result(std::unexpected(MessagingError::needsUpload(messageId))));
  }
  // All targets are checked before the first copy goes out, so one refusal means nothing was sent
  // anywhere.
  for (const QString& chatId : targets) {
    if (auto refusal = _w.refuseWrite(chatId))
      return _w.complete(done, Result(std::unexpected(*refusal)));
  }
  // A copy, because a target may be the source's own chat, and appending there can move the
  // storage that at points into.
  const ChatMessage source = *at.operator->();
  std::vector<ChatMessage> copies;
  for (const QString& chatId : targets) {
    ChatMessage m;
    m.text = source.text.trimmed().isEmpty() ? QString() : source.text;
    m.attachment = source.attachment;
    m.attachment->upload = TransferState::Done;
    // Fills in the id, time and status through the reference, so the copy pushed next carries
    // them.
    _w.startSending(chatId, m);
    copies.push_back(std::move(m));
  }
  _w.complete(done, Result(std::move(copies)));
}

void FakeMessages::sendFile(const QString& chatId, const QString& localPath,
                            const QString& fileName, const QString& mimeType,
                            std::optional<QString> caption, std::optional<QString> replyToId,
                            Reply<ChatMessage> done) {
  // Checked here because startSending, used below, makes no checks of its own.
  if (auto refusal = _w.refuseWrite(chatId)) {
    return _w.complete(done, MessagingResult<ChatMessage>(std::unexpected(*refusal)));
  }
  const QFileInfo info(localPath);
  if (!info.isFile()) {
    return _w.complete(
        done, MessagingResult<ChatMessage>(std::unexpected(MessagingError::badState("no file"))));
  }
  ChatMessage m;
  m.text = caption.value_or(QString());
  if (replyToId) m.replyTo = _w.replyPreview(*replyToId);
  Attachment a;
  a.kind = AttachmentKind::File;
  a.mimeType = mimeType;
  a.fileName = fileName;
  // The size comes from the disk, while name and type are taken as the caller gave them.
  a.size = info.size();
  a.localPath = localPath;
  a.localQuality = MediaQuality::Original;
  a.upload = TransferState::Done;
  m.attachment = a;
  _w.startSending(chatId, m);
  _w.complete(done, MessagingResult<ChatMessage>(m));
}

void FakeMessages::pressButton(const QString& messageId, const QString& buttonData,
                               DoneReply done) {
  // The pressed button is marked chosen.
  Located at = _w.find(messageId);
  if (!at || at->deleted) {
    return _w.completeDone(done,
                           std::unexpected(MessagingError::badState("no message " + messageId)));
  }
  ChatMessage m = *at.operator->();
  // Searches the copy, so the mark reaches the stored message only through replace. Other buttons
  // keep their own marks.
  auto button = std::find_if(m.buttons.begin(), m.buttons.end(),
                             [&](const BotButton& b) { return b.id == buttonData; });
  if (button == m.buttons.end()) {
    return _w.completeDone(done, std::unexpected(MessagingError::badArgument("no such button")));
  }
  button->pressed = true;
  _w.replace(std::move(m));
  _w.completeDone(done);
}

// The counterpart of react for another user, again with one reaction each. An empty userId is
// turned away because in this list it stands for the own user.
void FakeMessages::receiveReaction(const QString& messageId, const QString& userId,
                                   std::optional<QString> emoji) {
  Located at = _w.find(messageId);
  if (!at || at->deleted || userId.isEmpty()) return;
  auto& list = _w.reactions[messageId];
  std::erase_if(list, [&](const auto& p) { return p.first == userId; });
  if (emoji && !emoji->isEmpty()) list.emplace_back(userId, *emoji);
  _w.replace(_w.withReactions(*at.operator->()));
}

}  // namespace orlind::app
