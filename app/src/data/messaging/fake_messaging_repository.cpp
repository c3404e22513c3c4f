#include "data/messaging/fake_messaging_repository.h"

#include <QFileInfo>
#include <algorithm>

namespace orlind::app {

FakeMessagingRepository::FakeMessagingRepository(std::shared_ptr<SimulationClock> clock,
                                                 QObject* parent)
    : MessagingRepository(parent), _clock(std::move(clock)) {
  _handles.insert(kDemoHandle, kDemoUserId);
}

FakeMessagingRepository::~FakeMessagingRepository() { dispose(); }

void FakeMessagingRepository::dispose() {
  if (_disposed) return;
  _disposed = true;
  for (auto id : _pending) _clock->cancel(id);
  _pending.clear();
  _typing.clear();
}

// ---- plumbing -------------------------------------------------------------

void FakeMessagingRepository::emitEvent(MessagingEvent e) {
  if (_disposed) return;
  // Delivered on the next turn of the event loop, as a stream would.
  QMetaObject::invokeMethod(
      this, [this, e = std::move(e)] { if (!_disposed) emit event(e); }, Qt::QueuedConnection);
}

void FakeMessagingRepository::emitChatChanged(const QString& chatId) {
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::ChatChanged;
  e.chatId = chatId;
  emitEvent(std::move(e));
}

void FakeMessagingRepository::emitVerificationBroken(const QString& peer) {
  MessagingEvent b;
  b.kind = MessagingEvent::Kind::PeerVerificationBroken;
  b.peer = peer;
  b.chatId = peer;
  emitEvent(std::move(b));
  emitChatChanged(peer);
}

void FakeMessagingRepository::completeDone(const DoneReply& done, Done r) {
  if (!done) return;
  QMetaObject::invokeMethod(this, [done, r] { done(r); }, Qt::QueuedConnection);
}

SimulationClock::TimerId FakeMessagingRepository::later(int ms, std::function<void()> fn) {
  if (_disposed) return 0;
  auto holder = std::make_shared<SimulationClock::TimerId>(0);
  const auto id = _clock->schedule(ms, [this, holder, fn = std::move(fn)] {
    _pending.erase(*holder);
    if (!_disposed) fn();
  });
  *holder = id;
  _pending.insert(id);
  return id;
}

QString FakeMessagingRepository::nextMessageId() { return "m" + QString::number(++_counter); }

QDateTime FakeMessagingRepository::nextMessageTime() {
  QDateTime t = _clock->now();
  if (_lastIssued && t <= *_lastIssued) t = _lastIssued->addMSecs(1);
  _lastIssued = t;
  return t;
}

FakeMessagingRepository::Located FakeMessagingRepository::find(const QString& messageId) {
  auto c = _chatOfMessage.constFind(messageId);
  if (c == _chatOfMessage.constEnd()) return {};
  auto chat = _chats.find(*c);
  if (chat == _chats.end()) return {};
  auto& list = *chat;
  // Recent messages are looked up most often: search from the newest end.
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i].id == messageId) return Located{&list, i};
  }
  return {};
}

void FakeMessagingRepository::append(const ChatMessage& m) {
  if (!_chats.contains(m.chatId)) _chatOrder.push_back(m.chatId);
  _chats[m.chatId].push_back(m);
  _chatOfMessage.insert(m.id, m.chatId);
}

void FakeMessagingRepository::replace(ChatMessage m) {
  Located at = find(m.id);
  if (!at) return;
  m.reactions = m.deleted ? std::vector<Reaction>{} : m.reactions;
  (*at.chat)[at.index] = m;
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageUpdated;
  e.message = std::move(m);
  emitEvent(std::move(e));
}

void FakeMessagingRepository::setStatus(const QString& id, MessageStatus status) {
  Located at = find(id);
  if (!at) return;
  (*at.chat)[at.index] = at->withStatus(status);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageStatusChanged;
  e.messageId = id;
  e.chatId = at->chatId;
  e.status = status;
  emitEvent(std::move(e));
}

std::optional<MessagingError> FakeMessagingRepository::refuseWrite(const QString& chatId) const {
  // A "g:" chat takes messages only while it is a known group the user is in.
  if (isGroupChatId(chatId) && (!_groups.contains(chatId) || _groups.value(chatId).left)) {
    return MessagingError::badState("not a member of " + chatId);
  }
  if (brokenUnaccepted(chatId)) return MessagingError::verificationBroken(chatId);
  return std::nullopt;
}

bool FakeMessagingRepository::brokenUnaccepted(const QString& peer) const {
  auto t = _trust.constFind(peer);
  return t != _trust.constEnd() && t->state == VerifiedState::Broken &&
         !_acceptedBroken.contains(peer);
}

void FakeMessagingRepository::applyTimer(ChatMessage& m) const {
  const int t = _timers.value(m.chatId, 0);
  if (t <= 0) return;
  m.expiresInS = t;
  // Above a minute the timer runs from sending; up to a minute from reading.
  if (m.outgoing && t > 60) m.expiresAt = m.sentAt.addSecs(t);
}

// ---- delivery -------------------------------------------------------------

void FakeMessagingRepository::startDelivery(const QString& id) {
  later(kStepMs, [this, id] { deliver(id); });
}

void FakeMessagingRepository::deliver(const QString& id) {
  Located at = find(id);
  if (!at || at->status != MessageStatus::Sending) return;
  const QString chatId = at->chatId;
  if (!_connected) {
    if (std::find(_outbox.begin(), _outbox.end(), id) == _outbox.end()) _outbox.push_back(id);
    return;
  }
  if (brokenUnaccepted(chatId)) {
    if (std::find(_heldBack.begin(), _heldBack.end(), id) == _heldBack.end()) {
      _heldBack.push_back(id);
    }
    return;
  }
  if (at->text.contains(QLatin1String("#fail")) && !_retried.contains(id)) {
    setStatus(id, MessageStatus::Failed);
    return;
  }
  if (chatId == QLatin1String(kMyId)) {
    setStatus(id, MessageStatus::Read);
    return;
  }
  setStatus(id, MessageStatus::Sent);
  later(kStepMs, [this, id, chatId] {
    Located now = find(id);
    if (!now || now->status != MessageStatus::Sent) return;
    if (_connected && !_neverDelivered.contains(chatId)) setStatus(id, MessageStatus::Delivered);
  });
}

void FakeMessagingRepository::setConnected(bool connected) {
  if (connected == _connected) return;
  _connected = connected;
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::ConnectionChanged;
  e.connected = connected;
  emitEvent(std::move(e));
  if (connected) {
    std::vector<QString> waiting;
    waiting.swap(_outbox);
    for (const QString& id : waiting) startDelivery(id);
  }
}

void FakeMessagingRepository::retry(const QString& messageId, DoneReply done) {
  Located at = find(messageId);
  if (at && at->status == MessageStatus::Failed) {
    _retried.insert(messageId);
    setStatus(messageId, MessageStatus::Sending);
    startDelivery(messageId);
  }
  completeDone(done);
}

void FakeMessagingRepository::forwardAttachment(const QString& messageId, const QStringList& targets,
                                                Reply<std::vector<ChatMessage>> done) {
  using Result = MessagingResult<std::vector<ChatMessage>>;
  Located at = find(messageId);
  if (!at || at->deleted || !at->attachment) {
    return complete(done, Result(std::unexpected(MessagingError::badState("nothing to forward"))));
  }
  if (_noReuse.contains(messageId)) {
    return complete(done, Result(std::unexpected(MessagingError::needsUpload(messageId))));
  }
  for (const QString& chatId : targets) {
    if (auto refusal = refuseWrite(chatId)) return complete(done, Result(std::unexpected(*refusal)));
  }
  const ChatMessage source = *at.operator->();
  std::vector<ChatMessage> copies;
  for (const QString& chatId : targets) {
    ChatMessage m;
    m.id = nextMessageId();
    m.chatId = chatId;
    m.outgoing = true;
    m.text = source.text.trimmed().isEmpty() ? QString() : source.text;
    m.sentAt = nextMessageTime();
    m.status = MessageStatus::Sending;
    m.attachment = source.attachment;
    m.attachment->upload = TransferState::Done;
    applyTimer(m);
    append(m);
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::MessageAdded;
    e.message = m;
    emitEvent(std::move(e));
    startDelivery(m.id);
    copies.push_back(std::move(m));
  }
  complete(done, Result(std::move(copies)));
}

void FakeMessagingRepository::sendFile(const QString& chatId, const QString& localPath,
                                       const QString& fileName, const QString& mimeType,
                                       std::optional<QString> caption,
                                       std::optional<QString> replyToId, Reply<ChatMessage> done) {
  if (auto refusal = refuseWrite(chatId)) {
    return complete(done, MessagingResult<ChatMessage>(std::unexpected(*refusal)));
  }
  const QFileInfo info(localPath);
  if (!info.isFile()) {
    return complete(done, MessagingResult<ChatMessage>(std::unexpected(MessagingError::badState("no file"))));
  }
  ChatMessage m;
  m.id = nextMessageId();
  m.chatId = chatId;
  m.outgoing = true;
  m.text = caption.value_or(QString());
  m.sentAt = nextMessageTime();
  m.status = MessageStatus::Sending;
  if (replyToId) {
    Located q = find(*replyToId);
    m.replyTo = q ? replyPreviewOf(*q.operator->()) : ReplyPreview{*replyToId, false, {}, std::nullopt};
  }
  Attachment a;
  a.kind = AttachmentKind::File;
  a.mimeType = mimeType;
  a.fileName = fileName;
  a.size = info.size();
  a.localPath = localPath;
  a.localQuality = MediaQuality::Original;
  a.upload = TransferState::Done;
  m.attachment = a;
  applyTimer(m);
  append(m);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageAdded;
  e.message = m;
  emitEvent(std::move(e));
  startDelivery(m.id);
  complete(done, MessagingResult<ChatMessage>(m));
}

// ---- media sending ---------------------------------------------------------------

void FakeMessagingRepository::sendMedia(const QString& chatId, const OutgoingMedia& media,
                                        std::optional<QString> caption, SendQuality quality,
                                        std::optional<QString> replyToId, std::optional<QString> sourceId,
                                        SendOptions options, Reply<ChatMessage> done) {
  if (auto refusal = refuseWrite(chatId)) {
    return complete(done, MessagingResult<ChatMessage>(std::unexpected(*refusal)));
  }
  if (media.variants.empty()) {
    return complete(done, MessagingResult<ChatMessage>(std::unexpected(MessagingError::badArgument("no variant"))));
  }
  for (const auto& [q, path] : media.variants) {
    if (!QFileInfo(path).isFile()) {
      return complete(done, MessagingResult<ChatMessage>(std::unexpected(MessagingError::badState("no file"))));
    }
  }
  // The copy shown here is the best variant sent.
  const auto& [best, bestPath] = *media.variants.rbegin();
  ChatMessage m;
  m.id = nextMessageId();
  m.chatId = chatId;
  m.outgoing = true;
  m.text = caption.value_or(QString());
  m.sentAt = nextMessageTime();
  m.status = MessageStatus::Sending;
  if (replyToId) {
    Located q = find(*replyToId);
    m.replyTo = q ? replyPreviewOf(*q.operator->()) : ReplyPreview{*replyToId, false, {}, std::nullopt};
  }
  Attachment a;
  a.kind = media.kind;
  a.mimeType = media.mimeType;
  a.fileName = media.fileName;
  a.size = QFileInfo(bestPath).size();
  a.width = media.width;
  a.height = media.height;
  a.durationMs = media.durationMs;
  a.thumbnail = media.thumbnail;
  a.waveform = media.waveform;
  a.videoNote = media.videoNote;
  for (const auto& [q, _] : media.variants) a.available.push_back(q);
  a.localPath = bestPath;
  a.localQuality = best;
  a.upload = TransferState::Done;
  m.attachment = a;
  if (options.viewOnce) m.viewOnce = ViewOnceInfo{ViewOnceState::Unopened, options.viewWindowS, 0};
  applyTimer(m);
  append(m);
  _mediaSent.push_back({chatId, media, quality, sourceId});
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageAdded;
  e.message = m;
  emitEvent(std::move(e));
  startDelivery(m.id);
  complete(done, MessagingResult<ChatMessage>(m));
}

void FakeMessagingRepository::addHdVariant(const QString& messageId, const QString& path, DoneReply done) {
  Located at = find(messageId);
  if (!at || !at->attachment || !at->outgoing || !QFileInfo(path).isFile()) {
    return completeDone(done, std::unexpected(MessagingError::badState("no such attachment")));
  }
  ChatMessage m = *at.operator->();
  auto& avail = m.attachment->available;
  if (std::find(avail.begin(), avail.end(), MediaQuality::Hd) == avail.end()) avail.push_back(MediaQuality::Hd);
  std::sort(avail.begin(), avail.end());
  (*at.chat)[at.index] = m;
  _hdAdded.emplace_back(messageId, path);
  completeDone(done);
}

void FakeMessagingRepository::setMediaPolicy(const MediaPolicy& policy, DoneReply done) {
  _policyPushed = policy;
  completeDone(done);
}

void FakeMessagingRepository::setReadReceipts(bool on, DoneReply done) {
  _readReceiptsPushed = on;
  completeDone(done);
}

void FakeMessagingRepository::setNetworkType(NetworkType type, DoneReply done) {
  _networkPushed = type;
  completeDone(done);
}

void FakeMessagingRepository::setNetworkId(const QString& id, DoneReply done) {
  _networkIdPushed = id;
  completeDone(done);
}

// ---- attachment transfers and view-once media ---------------------------------

void FakeMessagingRepository::downloadAttachment(const QString& messageId,
                                                 std::optional<MediaQuality> quality, DoneReply done) {
  Located at = find(messageId);
  if (!at || at->deleted || !at->attachment || at->outgoing) {
    return completeDone(done, std::unexpected(MessagingError::badState("nothing to download")));
  }
  // The demo holds no files of its peers: a download runs for one step and
  // ends as done, the picture staying its thumbnail.
  if (quality) {
    ChatMessage m = *at.operator->();
    m.attachment->localQuality = quality;
    (*at.chat)[at.index] = m;
  }
  reportTransfer(messageId, false, TransferState::Running, 0);
  if (_holdDownloads) return completeDone(done);
  later(kStepMs, [this, messageId] {
    Located now = find(messageId);
    if (now && now->attachment && now->attachment->download == TransferState::Running) {
      reportTransfer(messageId, false, TransferState::Done, 1);
    }
  });
  completeDone(done);
}

void FakeMessagingRepository::cancelTransfer(const QString& messageId, DoneReply done) {
  Located at = find(messageId);
  if (!at || !at->attachment) {
    return completeDone(done, std::unexpected(MessagingError::badState("no transfer")));
  }
  const Attachment& a = *at->attachment;
  if (a.download == TransferState::Running || a.download == TransferState::Queued) {
    reportTransfer(messageId, false, TransferState::None, 0);
  }
  completeDone(done);
}

void FakeMessagingRepository::openViewOnce(const QString& messageId, Reply<ViewOnceOpened> done) {
  using Result = MessagingResult<ViewOnceOpened>;
  Located at = find(messageId);
  if (!at || at->outgoing || !at->viewOnce || at->viewOnce->state != ViewOnceState::Unopened) {
    return complete(done, Result(std::unexpected(MessagingError::badState("not openable"))));
  }
  ChatMessage m = *at.operator->();
  m.viewOnce->state = ViewOnceState::Open;
  (*at.chat)[at.index] = m;
  ViewOnceOpened o;
  o.text = m.text;
  if (m.attachment) {
    o.localPath = m.attachment->localPath;
    o.mimeType = m.attachment->mimeType;
  }
  o.viewWindowS = std::max(1, m.viewOnce->viewWindowS);
  o.closesAt = serverNow().addSecs(o.viewWindowS);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageUpdated;
  e.message = m;
  emitEvent(std::move(e));
  complete(done, Result(std::move(o)));
}

void FakeMessagingRepository::seedGroup(const GroupInfo& info) {
  const bool known = _groups.contains(info.chatId);
  _groups[info.chatId] = info;
  if (!known) return;
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::GroupChanged;
  e.chatId = info.chatId;
  emitEvent(std::move(e));
}

void FakeMessagingRepository::groupInfo(const QString& chatId, Reply<GroupInfo> done) {
  auto g = _groups.constFind(chatId);
  if (g == _groups.constEnd()) {
    return complete(done, MessagingResult<GroupInfo>(std::unexpected(MessagingError::badState("unknown group"))));
  }
  complete(done, MessagingResult<GroupInfo>(describedGroup(*g)));
}

void FakeMessagingRepository::closeViewOnce(const QString& messageId, DoneReply done) {
  Located at = find(messageId);
  if (!at || !at->viewOnce) return completeDone(done, std::unexpected(MessagingError::badState("no view-once")));
  ChatMessage m = *at.operator->();
  if (m.viewOnce->state == ViewOnceState::Open || m.viewOnce->state == ViewOnceState::Unopened) {
    m.viewOnce->state = ViewOnceState::Opened;
    if (m.attachment) m.attachment->localPath.reset();  // the media is gone here
    (*at.chat)[at.index] = m;
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::MessageUpdated;
    e.message = m;
    emitEvent(std::move(e));
  }
  completeDone(done);
}

void FakeMessagingRepository::setVoiceText(const QString& messageId, const KeptVoiceText& words, DoneReply done) {
  Located at = find(messageId);
  if (!at || at->deleted || !at->attachment || at->attachment->kind != AttachmentKind::Voice) {
    return completeDone(done, std::unexpected(MessagingError::badState("no voice note")));
  }
  _voiceTexts.insert(messageId, words);
  completeDone(done);
}

void FakeMessagingRepository::voiceText(const QString& messageId, Reply<std::optional<KeptVoiceText>> done) {
  Located at = find(messageId);
  const bool kept = at && !at->deleted && at->attachment && _voiceTexts.contains(messageId);
  complete(done, MessagingResult<std::optional<KeptVoiceText>>(
                     kept ? std::optional<KeptVoiceText>(_voiceTexts.value(messageId)) : std::nullopt));
}

void FakeMessagingRepository::reportTransfer(const QString& messageId, bool upload, TransferState state,
                                             double fraction) {
  Located at = find(messageId);
  if (!at || !at->attachment) return;
  ChatMessage m = *at.operator->();
  (upload ? m.attachment->upload : m.attachment->download) = state;
  m.attachment->progress = fraction;
  (*at.chat)[at.index] = m;
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::TransferProgress;
  e.messageId = messageId;
  e.chatId = m.chatId;
  e.upload = upload;
  e.transfer = state;
  e.fraction = fraction;
  emitEvent(std::move(e));
}

// ---- sending and receiving ------------------------------------------------

void FakeMessagingRepository::sendOwn(const QString& chatId, ChatMessage m, Reply<ChatMessage> done) {
  if (_disposed) {
    return complete(done, MessagingResult<ChatMessage>(
                              std::unexpected(MessagingError{MessagingError::Kind::Closed, "closed", {}})));
  }
  if (auto refusal = refuseWrite(chatId)) return complete(done, MessagingResult<ChatMessage>(std::unexpected(*refusal)));
  m.id = nextMessageId();
  m.chatId = chatId;
  m.outgoing = true;
  m.sentAt = nextMessageTime();
  m.status = MessageStatus::Sending;
  applyTimer(m);
  append(m);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageAdded;
  e.message = m;
  emitEvent(std::move(e));
  startDelivery(m.id);
  complete(done, MessagingResult<ChatMessage>(m));
}

void FakeMessagingRepository::sendText(const QString& chatId, const QString& text,
                                       std::optional<QString> replyToId, Reply<ChatMessage> done) {
  ChatMessage m;
  m.text = text;
  if (replyToId) {
    Located q = find(*replyToId);
    if (q) {
      m.replyTo = replyPreviewOf(*q.operator->());
    } else {
      m.replyTo = ReplyPreview{*replyToId, false, {}, std::nullopt};
    }
  }
  sendOwn(chatId, std::move(m), std::move(done));
}

ChatMessage FakeMessagingRepository::receive(const QString& peer, const QString& text) {
  clearTyping(peer);
  ChatMessage m;
  m.id = nextMessageId();
  m.chatId = peer;
  m.outgoing = false;
  m.text = text;
  m.sentAt = nextMessageTime();
  m.status = MessageStatus::Delivered;
  applyTimer(m);
  append(m);
  _unread[peer] += 1;
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageAdded;
  e.message = m;
  emitEvent(std::move(e));
  return m;
}

void FakeMessagingRepository::seedMessages(const QString& chatId, std::vector<ChatMessage> messages) {
  for (ChatMessage& m : messages) {
    m.chatId = chatId;
    append(m);
  }
  if (!messages.empty()) {
    emitChatChanged(chatId);
  }
}

void FakeMessagingRepository::peerTyping(const QString& peer, int progress) {
  if (_disposed) return;
  if (auto t = _typing.constFind(peer); t != _typing.constEnd()) {
    _clock->cancel(*t);
    _pending.erase(*t);
  }
  _typing[peer] = later(kTypingMs, [this, peer] { clearTyping(peer); });
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::TypingChanged;
  e.chatId = peer;
  e.typing = true;
  e.progress = progress;
  emitEvent(std::move(e));
}

void FakeMessagingRepository::clearTyping(const QString& peer) {
  auto t = _typing.find(peer);
  if (t == _typing.end()) return;
  _clock->cancel(*t);
  _pending.erase(*t);
  _typing.erase(t);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::TypingChanged;
  e.chatId = peer;
  e.typing = false;
  emitEvent(std::move(e));
}

void FakeMessagingRepository::setTyping(const QString&, bool, DoneReply done) {
  // The demo's peers cannot see the user type.
  completeDone(done);
}

void FakeMessagingRepository::setPushToken(const QString&, DoneReply done) { completeDone(done); }

void FakeMessagingRepository::pushWake(DoneReply done) {
  ++_pushWakes;
  completeDone(done);
}

void FakeMessagingRepository::addNoticeLine(const QString& chatId, const ChatNotice& notice) {
  ChatMessage m;
  m.id = nextMessageId();
  m.chatId = chatId;
  m.sentAt = nextMessageTime();
  m.status = MessageStatus::Delivered;
  m.notice = notice;
  m.senderId = notice.actor;
  m.senderName = notice.actorName;
  m.outgoing = !notice.actor.has_value();
  append(m);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageAdded;
  e.message = m;
  emitEvent(std::move(e));
}

// ---- editing, reactions, pins ---------------------------------------------

void FakeMessagingRepository::editMessage(const QString& messageId, const QString& text,
                                          DoneReply done) {
  Located at = find(messageId);
  if (!at) return completeDone(done, std::unexpected(MessagingError::badState("no message " + messageId)));
  if (!at->outgoing || at->deleted) {
    return completeDone(done, std::unexpected(MessagingError::badState("only own messages can be edited")));
  }
  ChatMessage m = *at.operator->();
  m.text = text;
  m.editedAt = _clock->now();
  replace(std::move(m));
  completeDone(done);
}

void FakeMessagingRepository::deleteMessage(const QString& messageId, bool forEveryone,
                                            DoneReply done) {
  Located at = find(messageId);
  if (!at) return completeDone(done);
  if (forEveryone) {
    if (!at->outgoing) {
      return completeDone(
          done, std::unexpected(MessagingError::badState("only own messages can be deleted for everyone")));
    }
    _reactions.remove(messageId);
    ChatMessage m = *at.operator->();
    m.deleted = true;
    m.text.clear();
    m.reactions.clear();
    replace(std::move(m));
  } else {
    const QString chatId = at->chatId;
    at.chat->erase(at.chat->begin() + static_cast<std::ptrdiff_t>(at.index));
    _chatOfMessage.remove(messageId);
    _reactions.remove(messageId);
    emitChatChanged(chatId);
  }
  completeDone(done);
}

std::vector<Reaction> FakeMessagingRepository::reactionList(const QString& messageId) const {
  std::vector<Reaction> out;
  for (const auto& [reactor, emoji] : _reactions.value(messageId)) {
    auto it = std::find_if(out.begin(), out.end(), [&](const Reaction& r) { return r.emoji == emoji; });
    if (it == out.end()) {
      out.push_back(Reaction{emoji, 1, reactor.isEmpty()});
    } else {
      it->count += 1;
      it->mine = it->mine || reactor.isEmpty();
    }
  }
  return out;
}

void FakeMessagingRepository::react(const QString& messageId, std::optional<QString> emoji,
                                    DoneReply done) {
  Located at = find(messageId);
  if (at && !at->deleted) {
    auto& list = _reactions[messageId];
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& p) { return p.first.isEmpty(); }),
               list.end());
    if (emoji && !emoji->isEmpty()) list.emplace_back(QString(), *emoji);
    replace(withReactions(*at.operator->()));
  }
  completeDone(done);
}

void FakeMessagingRepository::pinMessage(const QString& chatId, std::optional<QString> messageId,
                                         DoneReply done) {
  // A group's pin follows who may change the group.
  if (isGroupChatId(chatId) && (!_groups.contains(chatId) || !canEditGroup(_groups.value(chatId)))) {
    return completeDone(done, std::unexpected(MessagingError::badState("no group " + chatId)));
  }
  const QString before = _pinnedMessage.value(chatId);
  if (!messageId) {
    _pinnedMessage.remove(chatId);
  } else {
    Located at = find(*messageId);
    if (!at || at->chatId != chatId || at->deleted || at->viewOnce) {
      return completeDone(done, std::unexpected(MessagingError::badState("cannot pin " + *messageId)));
    }
    _pinnedMessage[chatId] = *messageId;
  }
  if (before != _pinnedMessage.value(chatId)) {
    emitChatChanged(chatId);
  }
  completeDone(done);
}

// ---- chat settings --------------------------------------------------------

void FakeMessagingRepository::setChatTimer(const QString& chatId, int seconds, DoneReply done) {
  if (seconds != 0 && (seconds < 5 || seconds > 31536000)) {
    return completeDone(
        done, std::unexpected(MessagingError::badArgument("timer out of range: " + QString::number(seconds))));
  }
  if (isGroupChatId(chatId)) {
    return completeDone(done, std::unexpected(MessagingError::badState("no group " + chatId)));
  }
  if (_timers.value(chatId, 0) != seconds) {
    if (seconds == 0) {
      _timers.remove(chatId);
    } else {
      _timers[chatId] = seconds;
    }
    ChatNotice n;
    n.kind = ChatNoticeKind::TimerChanged;
    n.expiresInS = seconds;
    addNoticeLine(chatId, n);
    emitChatChanged(chatId);
  }
  completeDone(done);
}

void FakeMessagingRepository::setChatBlockScreenshots(const QString& chatId, bool block,
                                                      DoneReply done) {
  const bool had = _blockScreenshots.contains(chatId);
  if (block) {
    _blockScreenshots.insert(chatId);
  } else {
    _blockScreenshots.remove(chatId);
  }
  if (had != block) {
    emitChatChanged(chatId);
  }
  completeDone(done);
}

void FakeMessagingRepository::setChatFlags(const QString& chatId, std::optional<bool> archived,
                                           std::optional<bool> muted, std::optional<bool> pinned,
                                           DoneReply done) {
  auto apply = [&](QSet<QString>& set, std::optional<bool> v) {
    if (!v) return;
    if (*v) {
      set.insert(chatId);
    } else {
      set.remove(chatId);
    }
  };
  apply(_archived, archived);
  apply(_muted, muted);
  apply(_pinned, pinned);
  emitChatChanged(chatId);
  completeDone(done);
}

void FakeMessagingRepository::markRead(const QString& chatId, DoneReply done) {
  auto chat = _chats.find(chatId);
  if (chat != _chats.end()) {
    const QDateTime now = _clock->now();
    std::vector<ChatMessage> rewritten;
    for (const ChatMessage& m : *chat) {
      if (!m.outgoing && m.expiresInS > 0 && !m.expiresAt) {
        ChatMessage c = m;
        c.expiresAt = now.addSecs(m.expiresInS);
        rewritten.push_back(std::move(c));
      }
    }
    for (ChatMessage& m : rewritten) replace(std::move(m));
  }
  if (_unread.value(chatId, 0) > 0) {
    _unread.remove(chatId);
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::ChatRead;
    e.chatId = chatId;
    emitEvent(std::move(e));
  }
  completeDone(done);
}

void FakeMessagingRepository::deleteChat(const QString& chatId, DoneReply done) {
  if (auto chat = _chats.find(chatId); chat != _chats.end()) {
    for (const ChatMessage& m : *chat) {
      _reactions.remove(m.id);
      _chatOfMessage.remove(m.id);
    }
    _chats.erase(chat);
    _chatOrder.erase(std::remove(_chatOrder.begin(), _chatOrder.end(), chatId), _chatOrder.end());
  }
  _unread.remove(chatId);
  _muted.remove(chatId);
  _pinned.remove(chatId);
  _archived.remove(chatId);
  emitChatChanged(chatId);
  completeDone(done);
}

// ---- reading ----------------------------------------------------------------

void FakeMessagingRepository::listMessages(const QString& chatId, int limit,
                                           std::optional<QString> beforeId,
                                           Reply<std::vector<ChatMessage>> done) {
  std::vector<ChatMessage> page;
  auto chat = _chats.constFind(chatId);
  if (chat != _chats.constEnd() && limit > 0) {
    const auto& list = *chat;
    size_t end = list.size();  // exclusive
    if (beforeId) {
      Located at = find(*beforeId);
      if (at && at.chat == &_chats[chatId]) end = at.index;
    }
    for (size_t i = end; i-- > 0 && page.size() < static_cast<size_t>(limit);) page.push_back(list[i]);
  }
  complete(done, MessagingResult<std::vector<ChatMessage>>(std::move(page)));
}

void FakeMessagingRepository::searchMessages(const QString& query, std::optional<QString> peerUserId,
                                             Reply<std::vector<ChatMessage>> done) {
  const QString q = query.trimmed().toLower();
  std::vector<ChatMessage> hits;
  if (!q.isEmpty()) {
    for (const QString& chatId : _chatOrder) {
      if (peerUserId && *peerUserId != chatId) continue;
      for (const ChatMessage& m : _chats.value(chatId)) {
        if (!m.deleted && m.text.toLower().contains(q)) hits.push_back(m);
      }
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return a.sentAt > b.sentAt; });
    if (hits.size() > 50) hits.resize(50);
  }
  complete(done, MessagingResult<std::vector<ChatMessage>>(std::move(hits)));
}

ChatSummary FakeMessagingRepository::peerSummary(const QString& chatId,
                                                 const std::vector<ChatMessage>& messages) const {
  const ChatMessage& last = messages.back();
  ChatSummary s;
  s.id = chatId;
  if (auto p = _phones.constFind(chatId); p != _phones.constEnd()) s.phone = *p;
  s.name = displayName(chatId);
  s.bot = _bots.contains(chatId);
  if (!s.bot && _peerNames.contains(chatId)) s.customName = _peerNames.value(chatId);
  if (auto pr = _peerProfiles.constFind(chatId); pr != _peerProfiles.constEnd() && pr->avatar) {
    s.avatar = pr->avatar;
  }
  // The person's own picture shows instead of the contact's photo.
  if (auto own = _peerAvatars.constFind(chatId); own != _peerAvatars.constEnd()) {
    s.avatar = *own;
    s.customAvatar = true;
  }
  s.muted = _muted.contains(chatId);
  s.pinned = _pinned.contains(chatId);
  s.archived = _archived.contains(chatId);
  s.typing = _typing.contains(chatId);
  s.blockScreenshots = _blockScreenshots.contains(chatId);
  if (s.bot && _bots.value(chatId).isValid()) s.botOnlineAt = _bots.value(chatId);
  s.peerLinkSpeed = _linkSpeeds.value(chatId, LinkSpeed::Unknown);
  s.lastText = last.text;
  s.lastAt = last.sentAt;
  s.lastOutgoing = last.outgoing;
  if (last.outgoing) s.lastStatus = last.status;
  if (last.attachment && !last.deleted) s.lastKind = last.attachment->kind;
  s.unread = _unread.value(chatId, 0);
  s.timerS = _timers.value(chatId, 0);
  s.lastNotice = last.notice;
  s.lastCall = last.call;
  s.lastNeedsUpdate = last.needsUpdate;
  if (auto pin = _pinnedMessage.constFind(chatId); pin != _pinnedMessage.constEnd()) {
    for (const ChatMessage& m : messages) {
      if (m.id == *pin && !m.deleted && !m.viewOnce) s.pinnedMessage = replyPreviewOf(m);
    }
  }
  return s;
}

void FakeMessagingRepository::listChats(Reply<std::vector<ChatSummary>> done) {
  std::vector<ChatSummary> out;
  for (const QString& chatId : _chatOrder) {
    const auto& messages = _chats[chatId];
    if (messages.empty()) continue;
    ChatSummary summary = peerSummary(chatId, messages);
    if (auto g = _groups.constFind(chatId); g != _groups.constEnd()) {
      summary.name = g->name;
      summary.phone = std::nullopt;
      summary.avatar = g->avatar;
      summary.group = true;
      summary.memberCount = describedGroup(*g).memberCount;
      // A group event line is no text of anyone's.
      if (const ChatMessage& last = messages.back(); last.groupEvent) {
        summary.lastGroupEvent = last.groupEvent;
        summary.lastText = std::nullopt;
        summary.lastSenderName = std::nullopt;
        summary.lastOutgoing = false;
        summary.lastStatus = std::nullopt;
      }
    }
    out.push_back(std::move(summary));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ChatSummary& a, const ChatSummary& b) { return *a.lastAt > *b.lastAt; });
  complete(done, MessagingResult<std::vector<ChatSummary>>(std::move(out)));
}

// ---- bot buttons (new bot sheet) -------------------------------------------

void FakeMessagingRepository::pressButton(const QString& messageId, const QString& buttonData,
                                          DoneReply done) {
  Located at = find(messageId);
  if (!at || at->deleted) {
    return completeDone(done, std::unexpected(MessagingError::badState("no message " + messageId)));
  }
  ChatMessage m = *at.operator->();
  auto button = std::find_if(m.buttons.begin(), m.buttons.end(),
                             [&](const BotButton& b) { return b.id == buttonData; });
  if (button == m.buttons.end()) {
    return completeDone(done, std::unexpected(MessagingError::badArgument("no such button")));
  }
  button->pressed = true;
  replace(std::move(m));
  completeDone(done);
}

void FakeMessagingRepository::setBot(const QString& chatId, std::optional<QDateTime> seen) {
  _bots[chatId] = seen.value_or(QDateTime());
  emitChatChanged(chatId);
}

}  // namespace orlind::app
