// The core-backed repository's media: sending, transfers, view-once, and voice notes' words.

#include "data/messaging/core_concerns.h"
#include "data/messaging/media_core_forms.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;
using namespace core_repository;

}  // namespace

// Sent as a refusable call, so a refusal by the core reaches `done` with its kind kept. The sent
// message comes back in the app's form.
void CoreMedia::sendMedia(const QString& chatId, const OutgoingMedia& media,
                          std::optional<QString> caption, SendQuality quality,
                          std::optional<QString> replyToId, std::optional<QString> sourceId,
                          SendOptions options, Reply<ChatMessage> done) {
  // All three are converted here, not in the callback: the callback may run only after the
  // messenger has opened, when the caller's references are no longer valid.
  const gen::OutgoingMedia out = media_forms::outgoing(media);
  const gen::SendQuality q = media_forms::quality(quality);
  const gen::SendOptions opts = media_forms::options(options);
  // Either a view-once mark or a topic is enough for the extended call. A photo with viewOnce
  // false and topicId set goes through sendMediaEx; with neither, sendMedia is used and `opts` is
  // not passed at all.
  _c.ask(
      std::move(done), true,
      [chatId, out, q, caption, replyToId, sourceId, opts](const gen::Messenger& m) {
        // The extended call only when it carries more than the plain one.
        return opts.viewOnce || opts.topicId
                   ? m.sendMediaEx(chatId, out, q, caption, replyToId, sourceId, opts)
                   : m.sendMedia(chatId, out, q, caption, replyToId, sourceId);
      },
      core_forms::message);
}

// Answers only that the core took the call; no changed message is handed back.
void CoreMedia::addHdVariant(const QString& messageId, const QString& path, DoneReply done) {
  _c.act(std::move(done),
         [messageId, path](const gen::Messenger& m) { return m.addHdVariant(messageId, path); });
}

// An absent quality stays absent all the way to the core, so no default is chosen here.
void CoreMedia::downloadAttachment(const QString& messageId, std::optional<MediaQuality> quality,
                                   DoneReply done) {
  std::optional<gen::MediaQuality> q;
  if (quality) q = core_forms::qualityToCore(*quality);
  _c.act(std::move(done),
         [messageId, q](const gen::Messenger& m) { return m.downloadAttachment(messageId, q); });
}

// An error from the core is passed on like any other, so `done` may receive a failure if the core
// refuses the cancel.
void CoreMedia::cancelTransfer(const QString& messageId, DoneReply done) {
  _c.act(std::move(done),
         [messageId](const gen::Messenger& m) { return m.cancelTransfer(messageId); });
}

// Not refusable, unlike sendMedia(): the error is converted without keeping a refusal's kind.
void CoreMedia::openViewOnce(const QString& messageId, Reply<ViewOnceOpened> done) {
  _c.ask(
      std::move(done), false,
      [messageId](const gen::Messenger& m) { return m.openViewOnce(messageId); },
      core_forms::viewOnceOpened);
}

void CoreMedia::closeViewOnce(const QString& messageId, DoneReply done) {
  _c.act(std::move(done),
         [messageId](const gen::Messenger& m) { return m.closeViewOnce(messageId); });
}

// The whole KeptVoiceText is copied into the callback and taken apart only when the core is asked,
// so the text and its `cut` value stay a matching pair.
void CoreMedia::setVoiceText(const QString& messageId, const KeptVoiceText& words, DoneReply done) {
  _c.act(std::move(done), [messageId, words](const gen::Messenger& m) {
    return m.setVoiceText(messageId, words.text, words.cut);
  });
}

// The core's answer already has the app's type and passes through unchanged. An empty optional is
// a successful answer, not an error.
void CoreMedia::voiceText(const QString& messageId, Reply<std::optional<KeptVoiceText>> done) {
  _c.ask(
      std::move(done), false,
      [messageId](const gen::Messenger& m) { return m.voiceText(messageId); },
      [](const std::optional<KeptVoiceText>& v) { return v; });
}

}  // namespace orlind::app
