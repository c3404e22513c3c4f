#pragma once
// The words of a voice note as this device's recogniser heard them, kept with the note so
// that they are not heard again after a restart. They leave with the note: a deletion, an
// expiry or the closing of a view-once item drops them with its attachment.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/voice_text.h"

namespace orlind::store {
class Store;
}  // namespace orlind::store

namespace orlind::messenger::media {

// The longest text kept: hours of speech, far below what would bloat the note's row.
inline constexpr std::size_t kVoiceTextMaxBytes = 256 * 1024;

// Keeps the words of the note; `not_found` for no such message or one that is not a voice
// note this device may keep words of (deleted, view-once); `invalid` for an empty id or a
// text too long or not UTF-8.
std::expected<void, MessengerError> set_voice_text(store::Store& store, std::string_view message_id,
                                                   std::string_view text, bool cut);

// The words kept for the note, or none.
std::expected<std::optional<VoiceText>, MessengerError> voice_text(store::Store& store,
                                                                   std::string_view message_id);

}  // namespace orlind::messenger::media
