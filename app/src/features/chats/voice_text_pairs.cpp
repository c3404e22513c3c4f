/*
 * Decides for a loaded message whether the chat list draws it as it is, draws nothing, or draws a
 * note merged with its text, and finds the other half of such a pair. The two functions that take
 * a message test it first and search the loaded messages only if it could pair. Nothing is cached,
 * so the answers follow the hash passed in. The page controller resolves ids through the same
 * pairing.
 */
#include "features/chats/voice_text_pairs.h"

#include "data/voice/voice_fallback.h"
#include "features/chats/chat_page_controller.h"

namespace orlind::app {

namespace {
// Only a voice note that replies, or a text that looks like voice text, can pair:
// every other message is shown as it is without a walk over the chat.
bool mayPair(const ChatMessage& m) {
  if (m.attachment) return m.attachment->kind == AttachmentKind::Voice && m.replyTo.has_value();
  return isVoiceText(m);
}
}  // namespace

MessageListModel::Shown voiceTextShown(const ChatMessage& m, const QHash<QString, ChatMessage>& loaded,
                                       ChatMessage& merged) {
  using Shown = MessageListModel::Shown;
  if (!mayPair(m)) return Shown::Itself;
  std::optional<ChatMessage> shown = voiceTextDisplay(m, loaded);
  if (!shown) return Shown::Hidden;
  // A merged message carries the note's id, so an id other than m's marks a text drawn as its
  // note. Only this path writes merged.
  if (shown->id == m.id) return Shown::Itself;
  merged = std::move(*shown);
  return Shown::Merged;
}

QStringList voiceTextPartners(const ChatMessage& m, const QHash<QString, ChatMessage>& loaded) {
  QStringList out;
  if (!mayPair(m)) return out;
  if (const auto text = voiceTextOf(m, loaded)) {
    out << text->id;
    return out;
  }
  // A voice note without a text ends here; only voice texts pay for the walk.
  if (!isVoiceText(m)) return out;
  for (const ChatMessage& note : loaded) {
    if (!note.attachment || !note.replyTo || note.replyTo->messageId != m.id) continue;
    // Replying to m is not enough: the note must also resolve back to m as its text.
    if (const auto text = voiceTextOf(note, loaded); text && text->id == m.id) out << note.id;
  }
  return out;
}

QString voiceTextTwinOf(const QString& noteId, const QHash<QString, ChatMessage>& loaded) {
  const auto it = loaded.constFind(noteId);
  if (it == loaded.constEnd()) return {};
  const auto text = voiceTextOf(*it, loaded);
  return text ? text->id : QString();
}

std::optional<ChatMessage> ChatPageController::primary(const QString& id) const {
  const QHash<QString, ChatMessage>& loaded = messages();
  const auto it = loaded.constFind(id);
  if (it == loaded.constEnd()) return std::nullopt;
  // A paired note's id gives the merged message, provided the merge kept that id; otherwise the
  // loaded message is returned unchanged.
  if (const QString twin = voiceTextTwinOf(id, loaded); !twin.isEmpty()) {
    if (auto shown = voiceTextDisplay(loaded.value(twin), loaded); shown && shown->id == id) return shown;
  }
  return *it;
}

}  // namespace orlind::app
