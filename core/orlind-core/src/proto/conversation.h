// Chat identifiers and the ConversationRef that names a chat on the wire.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlind::v1 {
class ConversationRef;
}  // namespace orlind::v1

namespace orlind::proto {

using GroupId = std::array<std::uint8_t, 16>;

// "g:" followed by the group identifier in 32 lowercase hexadecimal digits.
std::string group_chat_id(std::string_view group_id_bytes);
std::optional<std::string> group_chat_id_if_valid(std::string_view group_id_bytes);
bool is_group_chat_id(std::string_view chat_id);  // starts with "g:"

// The 16 bytes of a well-formed group chat identifier.
std::optional<std::string> parse_group_chat_id(std::string_view chat_id);

// Sending side: a group chat becomes group_id, every other chat its user_id unchanged.
v1::ConversationRef conversation_for_chat(std::string_view chat_id);

// Receiving side: a non-empty user_id as is, a 16-byte group_id as a group chat; anything
// else none.
std::optional<std::string> chat_for_conversation(const v1::ConversationRef& ref);
std::optional<std::string> chat_for_conversation(const v1::ConversationRef* ref);

}  // namespace orlind::proto
