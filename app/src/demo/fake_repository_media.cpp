// The demo's media: sending prepared media, transfers, view-once media and voice notes' words.

#include <QFileInfo>
#include <algorithm>

#include "demo/fake_concerns.h"

namespace orlind::app {

// Sends media without a real upload and plays out downloads, view-once media and voice texts on
// stored messages. Most methods look the message up by id, refuse if it does not fit, change a
// copy and write it back to its place in the chat. Transfer changes go through reportTransfer,
// which stores the state and sends the progress event together. View-once media move from Unopened
// to Open to Opened and never back.
void FakeMedia::sendMedia(const QString& chatId, const OutgoingMedia& media,
                          std::optional<QString> caption, SendQuality quality,
                          std::optional<QString> replyToId, std::optional<QString> sourceId,
                          SendOptions options, Reply<ChatMessage> done) {
  if (auto refusal = _w.refuseWrite(chatId)) {
    return _w.complete(done, MessagingResult<ChatMessage>(std::unexpected(*refusal)));
  }
  if (media.variants.empty()) {
    return _w.complete(done, MessagingResult<ChatMessage>(
                                 std::unexpected(MessagingError::badArgument("no variant"))));
  }
  // All files are checked before anything is recorded or sent, so one missing variant refuses the
  // whole message.
  for (const auto& [q, path] : media.variants) {
    if (!QFileInfo(path).isFile()) {
      return _w.complete(
          done, MessagingResult<ChatMessage>(std::unexpected(MessagingError::badState("no file"))));
    }
  }
  // The copy shown here is the best variant sent.
  const auto& [best, bestPath] = *media.variants.rbegin();
  ChatMessage m;
  m.text = caption.value_or(QString());
  if (replyToId) m.replyTo = _w.replyPreview(*replyToId);
  Attachment a;
  a.kind = media.kind;
  a.mimeType = media.mimeType;
  a.fileName = media.fileName;
  // bestPath is the last entry of variants, so size, path and quality here depend on the variants
  // being ordered with the best at the end.
  a.size = QFileInfo(bestPath).size();
  a.width = media.width;
  a.height = media.height;
  a.durationMs = media.durationMs;
  a.thumbnail = media.thumbnail;
  a.waveform = media.waveform;
  a.videoNote = media.videoNote;
  // Lists every quality sent, though only the best one is kept as the local copy.
  for (const auto& [q, _] : media.variants) a.available.push_back(q);
  a.localPath = bestPath;
  a.localQuality = best;
  // Nothing is really transferred, so the upload is finished from the start.
  a.upload = TransferState::Done;
  m.attachment = a;
  if (options.viewOnce) m.viewOnce = ViewOnceInfo{ViewOnceState::Unopened, options.viewWindowS, 0};
  _mediaSent.push_back({chatId, media, quality, sourceId});
  _w.startSending(chatId, m);
  _w.complete(done, MessagingResult<ChatMessage>(m));
}

void FakeMedia::addHdVariant(const QString& messageId, const QString& path, DoneReply done) {
  Located at = _w.find(messageId);
  if (!at || !at->attachment || !at->outgoing || !QFileInfo(path).isFile()) {
    return _w.completeDone(done, std::unexpected(MessagingError::badState("no such attachment")));
  }
  ChatMessage m = *at.operator->();
  auto& avail = m.attachment->available;
  // Added only if absent, so repeating the call does not list Hd twice. The local path and quality
  // stay as they were.
  if (std::find(avail.begin(), avail.end(), MediaQuality::Hd) == avail.end())
    avail.push_back(MediaQuality::Hd);
  // Restores the order of qualities after the append.
  std::sort(avail.begin(), avail.end());
  (*at.chat)[at.index] = m;
  _hdAdded.emplace_back(messageId, path);
  _w.completeDone(done);
}

void FakeMedia::downloadAttachment(const QString& messageId, std::optional<MediaQuality> quality,
                                   DoneReply done) {
  Located at = _w.find(messageId);
  // Own messages are refused, since their file is already here from sending.
  if (!at || at->deleted || !at->attachment || at->outgoing) {
    return _w.completeDone(done, std::unexpected(MessagingError::badState("nothing to download")));
  }
  // The demo holds no files of its peers: a download runs for one step and
  // ends as done, the picture staying its thumbnail.
  if (quality) {
    // The chosen quality is written before reportTransfer, which reads the message afresh and
    // would otherwise store a copy without it.
    ChatMessage m = *at.operator->();
    m.attachment->localQuality = quality;
    (*at.chat)[at.index] = m;
  }
  reportTransfer(messageId, false, TransferState::Running, 0);
  // With downloads held the transfer stays Running, which leaves it open for cancelTransfer.
  if (_holdDownloads) return _w.completeDone(done);
  // Keeps the id rather than the Located, as the message may have moved or gone when the step
  // ends.
  _w.later(kStepMs, [this, messageId] {
    Located now = _w.find(messageId);
    // A cancel during the step has set the state to None, so a cancelled download is not reported
    // as done.
    if (now && now->attachment && now->attachment->download == TransferState::Running) {
      reportTransfer(messageId, false, TransferState::Done, 1);
    }
  });
  _w.completeDone(done);
}

void FakeMedia::cancelTransfer(const QString& messageId, DoneReply done) {
  Located at = _w.find(messageId);
  if (!at || !at->attachment) {
    return _w.completeDone(done, std::unexpected(MessagingError::badState("no transfer")));
  }
  const Attachment& a = *at->attachment;
  // Only downloads are cancelled. One that is finished or never started is left alone, and the
  // call succeeds.
  if (a.download == TransferState::Running || a.download == TransferState::Queued) {
    reportTransfer(messageId, false, TransferState::None, 0);
  }
  _w.completeDone(done);
}

void FakeMedia::openViewOnce(const QString& messageId, Reply<ViewOnceOpened> done) {
  using Result = MessagingResult<ViewOnceOpened>;
  Located at = _w.find(messageId);
  // Only received media still Unopened pass, so a second open is refused.
  if (!at || at->outgoing || !at->viewOnce || at->viewOnce->state != ViewOnceState::Unopened) {
    return _w.complete(done, Result(std::unexpected(MessagingError::badState("not openable"))));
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
  // A window of 0 is raised to 1, so closesAt lies at least one second ahead. The time is only
  // reported: the state stays Open until closeViewOnce is called.
  o.viewWindowS = std::max(1, m.viewOnce->viewWindowS);
  o.closesAt = _w.now().addSecs(o.viewWindowS);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageUpdated;
  e.message = m;
  _w.emitEvent(std::move(e));
  _w.complete(done, Result(std::move(o)));
}

void FakeMedia::closeViewOnce(const QString& messageId, DoneReply done) {
  Located at = _w.find(messageId);
  if (!at || !at->viewOnce)
    return _w.completeDone(done, std::unexpected(MessagingError::badState("no view-once")));
  ChatMessage m = *at.operator->();
  // Unopened media can be closed as well and then can no longer be opened. Closing again succeeds
  // without an event.
  if (m.viewOnce->state == ViewOnceState::Open || m.viewOnce->state == ViewOnceState::Unopened) {
    m.viewOnce->state = ViewOnceState::Opened;
    if (m.attachment) m.attachment->localPath.reset();  // the media is gone here
    (*at.chat)[at.index] = m;
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::MessageUpdated;
    e.message = m;
    _w.emitEvent(std::move(e));
  }
  _w.completeDone(done);
}

// Words are kept by message id, beside the message and not in it; a later text replaces the
// earlier one.
void FakeMedia::setVoiceText(const QString& messageId, const KeptVoiceText& words, DoneReply done) {
  Located at = _w.find(messageId);
  if (!at || at->deleted || !at->attachment || at->attachment->kind != AttachmentKind::Voice) {
    return _w.completeDone(done, std::unexpected(MessagingError::badState("no voice note")));
  }
  _voiceTexts.insert(messageId, words);
  _w.completeDone(done);
}

void FakeMedia::voiceText(const QString& messageId, Reply<std::optional<KeptVoiceText>> done) {
  Located at = _w.find(messageId);
  // Missing words are an unset value and not an error. Words of a deleted message are withheld
  // even though the entry remains.
  const bool kept = at && !at->deleted && at->attachment && _voiceTexts.contains(messageId);
  _w.complete(
      done, MessagingResult<std::optional<KeptVoiceText>>(
                kept ? std::optional<KeptVoiceText>(_voiceTexts.value(messageId)) : std::nullopt));
}

// Does nothing for a message that is gone or has no attachment, so late callers need no check of
// their own.
void FakeMedia::reportTransfer(const QString& messageId, bool upload, TransferState state,
                               double fraction) {
  Located at = _w.find(messageId);
  if (!at || !at->attachment) return;
  ChatMessage m = *at.operator->();
  (upload ? m.attachment->upload : m.attachment->download) = state;
  // There is one progress value for both directions; the event's upload flag tells which one it
  // belongs to.
  m.attachment->progress = fraction;
  (*at.chat)[at.index] = m;
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::TransferProgress;
  e.messageId = messageId;
  e.chatId = m.chatId;
  e.upload = upload;
  e.transfer = state;
  e.fraction = fraction;
  _w.emitEvent(std::move(e));
}

}  // namespace orlind::app
