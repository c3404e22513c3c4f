// The core-backed repository's messages and sending them.

#include "data/messaging/core_concerns.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;
using namespace core_repository;

}  // namespace

// The core takes the limit as an unsigned number, so unsignedOf() raises anything below 0 to 0: -5
// is asked as 0, not as a huge count. Mind the order: the core takes beforeId before the limit.
void CoreMessages::listMessages(const QString& chatId, int limit, std::optional<QString> beforeId,
                                Reply<std::vector<ChatMessage>> done) {
  _c.ask(
      std::move(done), false,
      [chatId, beforeId, limit](const gen::Messenger& m) {
        return m.listMessages(chatId, beforeId, unsignedOf(limit));
      },
      [](const QList<gen::ChatMessage>& l) { return each<ChatMessage>(l, core_forms::message); });
}

// `recent` is clamped like the limit of listMessages(): a negative value is asked as 0. The cards
// come back as ordinary messages through the same conversion.
void CoreMessages::conferenceCards(const QStringList& chatIds, int recent,
                                   const QStringList& knownIds,
                                   Reply<std::vector<ChatMessage>> done) {
  _c.ask(
      std::move(done), false,
      [chatIds, recent, knownIds](const gen::Messenger& m) {
        return m.conferenceCards(chatIds, unsignedOf(recent), knownIds);
      },
      [](const QList<gen::ChatMessage>& l) { return each<ChatMessage>(l, core_forms::message); });
}

// The core is not told of kSearchLimit, so the cut is made on its answer, before converting, and
// dropped messages cost no conversion. first() must not be given more than the list holds, hence
// the min: a list shorter than the limit is taken whole, a longer one keeps its first kSearchLimit
// entries.
void CoreMessages::searchMessages(const QString& query, std::optional<QString> peerUserId,
                                  Reply<std::vector<ChatMessage>> done) {
  _c.ask(
      std::move(done), false,
      [query, peerUserId](const gen::Messenger& m) { return m.searchMessages(query, peerUserId); },
      [](const QList<gen::ChatMessage>& l) {
        // Never more than a screen's worth, whatever the core answers.
        return each<ChatMessage>(l.first(std::min<qsizetype>(l.size(), kSearchLimit)),
                                 core_forms::message);
      });
}

// Refusable, so the caller can tell a refusal such as a broken verification from a plain failure.
// Editing, deleting and the other act() calls below do not keep that difference.
void CoreMessages::sendText(const QString& chatId, const QString& text,
                            std::optional<QString> replyToId, Reply<ChatMessage> done) {
  _c.ask(
      std::move(done), true,
      [chatId, text, replyToId](const gen::Messenger& m) {
        return m.sendText(chatId, text, replyToId);
      },
      core_forms::message);
}

// The answer is only done or an error. The edited message is not returned, so the caller has to
// learn its new form in another way.
void CoreMessages::editMessage(const QString& messageId, const QString& text, DoneReply done) {
  _c.act(std::move(done),
         [messageId, text](const gen::Messenger& m) { return m.editMessage(messageId, text); });
}

// `forEveryone` goes to the core as given; whether such a deletion is allowed for this message is
// not checked here.
void CoreMessages::deleteMessage(const QString& messageId, bool forEveryone, DoneReply done) {
  _c.act(std::move(done), [messageId, forEveryone](const gen::Messenger& m) {
    return m.deleteMessage(messageId, forEveryone);
  });
}

// An absent emoji is passed on as absent, and the core decides what it means. An empty string
// would be a different value, so the two must not be mixed.
void CoreMessages::react(const QString& messageId, std::optional<QString> emoji, DoneReply done) {
  _c.act(std::move(done),
         [messageId, emoji](const gen::Messenger& m) { return m.react(messageId, emoji); });
}

// Like the emoji of react(), an absent messageId reaches the core as absent.
void CoreMessages::pinMessage(const QString& chatId, std::optional<QString> messageId,
                              DoneReply done) {
  _c.act(std::move(done),
         [chatId, messageId](const gen::Messenger& m) { return m.pinMessage(chatId, messageId); });
}

// Answers done, not the message, unlike the first send through sendText().
void CoreMessages::retry(const QString& messageId, DoneReply done) {
  _c.act(std::move(done), [messageId](const gen::Messenger& m) { return m.retry(messageId); });
}

// One answer covers all targets: `done` gets either the list of messages or a single error, with
// no result per target. It is not refusable, so the kind of a refusal is not kept.
void CoreMessages::forwardAttachment(const QString& messageId, const QStringList& targets,
                                     Reply<std::vector<ChatMessage>> done) {
  _c.ask(
      std::move(done), false,
      [messageId, targets](const gen::Messenger& m) {
        return m.forwardAttachment(messageId, QList<QString>(targets.begin(), targets.end()));
      },
      [](const QList<gen::ChatMessage>& l) { return each<ChatMessage>(l, core_forms::message); });
}

// A file is sent as media of kind `file` through the same core call that CoreMedia::sendMedia()
// uses for plain media.
void CoreMessages::sendFile(const QString& chatId, const QString& localPath,
                            const QString& fileName, const QString& mimeType,
                            std::optional<QString> caption, std::optional<QString> replyToId,
                            Reply<ChatMessage> done) {
  gen::OutgoingMedia media;
  media.kind = gen::AttachmentKind::file;
  media.mimeType = mimeType;
  // A single variant, marked original and pointing at the local path. Only the path is captured,
  // not the content, so the file has to stay in place until the core has read it.
  media.variants = {gen::OutgoingVariant{gen::MediaQuality::original, localPath}};
  media.fileName = fileName;
  // Refusable like the other sends. The quality is original, matching the one variant above, and
  // the last argument, the source id, is left empty.
  _c.ask(
      std::move(done), true,
      [chatId, media, caption, replyToId](const gen::Messenger& m) {
        return m.sendMedia(chatId, media, gen::SendQuality::original, caption, replyToId,
                           std::nullopt);
      },
      core_forms::message);
}

// The button's data is handed over unread, and the answer says only that the press was done or
// failed.
void CoreMessages::pressButton(const QString& messageId, const QString& buttonData,
                               DoneReply done) {
  _c.act(std::move(done), [messageId, buttonData](const gen::Messenger& m) {
    return m.pressButton(messageId, buttonData);
  });
}

}  // namespace orlind::app
