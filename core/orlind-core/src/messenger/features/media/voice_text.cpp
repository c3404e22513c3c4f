/*
 * Stores and reads the recognised words of a voice note as part of its message row. Both
 * directions apply the same test of which notes may hold words, so text in a row that no longer
 * qualifies is not answered. Writing checks its arguments first, then reads and rewrites the row
 * in one transaction.
 */
#include "messenger/features/media/voice_text.h"

#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::media {

namespace {

// A voice note whose words this device may keep.
bool keeps_words(const store::StoredMessage& m) {
  return !m.deleted && m.view_once == 0 && m.attachment &&
         m.attachment->kind == store::AttachmentKind::Voice;
}

}  // namespace

std::expected<void, MessengerError> set_voice_text(store::Store& store, std::string_view message_id,
                                                   std::string_view text, bool cut) {
  // These checks need no stored data, so bad input is refused before a transaction starts. The
  // limit counts bytes, not characters.
  if (message_id.empty()) return std::unexpected(MessengerError::invalid("message_id is empty"));
  if (text.size() > kVoiceTextMaxBytes)
    return std::unexpected(MessengerError::invalid("voice text is too long"));
  if (!util::is_valid_utf8(text))
    return std::unexpected(MessengerError::invalid("voice text is not UTF-8"));
  // Tells an unsuitable message from an unchanged one, since the transaction succeeds without a
  // write in both cases.
  bool found = false;
  auto done = store.atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
    auto loaded = store::messages(st).find(message_id);
    ORLIND_TRY(loaded);
    if (!*loaded || !keeps_words(**loaded)) return {};
    found = true;
    store::StoredMessage m = std::move(**loaded);
    // The same words with the same cut flag count as success and spare the row a rewrite.
    if (m.attachment->transcript == text && m.attachment->transcript_cut == cut) return {};
    m.attachment->transcript = std::string(text);
    m.attachment->transcript_cut = cut;
    return store::messages(st).rewrite(m);
  });
  ORLIND_TRY_MAP(MessengerError::from, done);
  if (!found) return std::unexpected(MessengerError::not_found());
  return {};
}

std::expected<std::optional<VoiceText>, MessengerError> voice_text(store::Store& store,
                                                                   std::string_view message_id) {
  auto loaded = store::messages(store).find(message_id);
  ORLIND_TRY_MAP(MessengerError::from, loaded);
  // A missing message, an unsuitable one and a note without words all give an empty result; an
  // error here means the store failed.
  if (!*loaded || !keeps_words(**loaded) || !(*loaded)->attachment->transcript)
    return std::optional<VoiceText>();
  return std::optional<VoiceText>(
      VoiceText{*(*loaded)->attachment->transcript, (*loaded)->attachment->transcript_cut});
}

}  // namespace orlind::messenger::media
