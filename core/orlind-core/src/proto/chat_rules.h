// What a receiver takes from a chat message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlind::v1 {
class ChatMessage;
}  // namespace orlind::v1

namespace orlind::proto {

inline constexpr std::uint32_t kMinExpiresS = 5;
inline constexpr std::uint32_t kMaxExpiresS = 31536000;
inline constexpr std::int64_t kViewOnceLifetimeMs = 604800000;
inline constexpr std::uint32_t kDefaultViewWindowS = 10;
inline constexpr std::size_t kMaxAuthorDisplayChars = 64;
inline constexpr std::size_t kMaxQuoteChars = 100;
inline constexpr std::size_t kMaxSpeakLangChars = 16;

// 0 stays 0, 1-5 become 5, anything above a year becomes a year.
std::uint32_t clamp_message_expiry_s(std::uint32_t expires_in_s);
std::uint32_t view_window_s(std::uint32_t wire);

// Only ASCII letters and '-', at most 16 of them.
std::string clean_speak_lang(std::string_view lang);

// The text form of a 16-byte topic identifier (32 lowercase hex digits).
std::optional<std::string> topic_id_text(std::string_view topic_id);

// The message's identifier bytes: its own when 16 bytes, else the envelope's when 16 bytes,
// else none (the caller makes a new time-ordered UUID).
std::optional<std::string> pick_message_id(const v1::ChatMessage& m,
                                           std::string_view envelope_id);

// Applies every reader rule in place: expiry clamp, view window, 16-byte references,
// quote kept only with a valid reply and cut, author name cut or dropped, speech language
// cleaned, attachment and voice bodies normalised. The message identifier is left as sent.
void normalize_received_chat_message(v1::ChatMessage& m);

}  // namespace orlind::proto
