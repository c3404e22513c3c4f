#include "proto/conversation.h"

#include "conversation.pb.h"
#include "proto/text.h"

namespace orlind::proto {

std::string group_chat_id(std::string_view group_id_bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "g:";
  out.reserve(2 + 2 * group_id_bytes.size());
  for (char c : group_id_bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::optional<std::string> group_chat_id_if_valid(std::string_view group_id_bytes) {
  if (group_id_bytes.size() != 16) return std::nullopt;
  return group_chat_id(group_id_bytes);
}

bool is_group_chat_id(std::string_view chat_id) { return chat_id.starts_with("g:"); }

std::optional<std::string> parse_group_chat_id(std::string_view chat_id) {
  if (!is_group_chat_id(chat_id)) return std::nullopt;
  const std::string_view hex = chat_id.substr(2);
  if (hex.size() != 32 || !text::is_hex(hex)) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  };
  std::string out(16, '\0');
  for (std::size_t i = 0; i < 16; ++i) {
    out[i] = static_cast<char>((nibble(hex[2 * i]) << 4) | nibble(hex[2 * i + 1]));
  }
  return out;
}

v1::ConversationRef conversation_for_chat(std::string_view chat_id) {
  v1::ConversationRef ref;
  if (auto group = parse_group_chat_id(chat_id)) {
    ref.set_group_id(std::move(*group));
  } else {
    ref.set_user_id(std::string(chat_id));
  }
  return ref;
}

std::optional<std::string> chat_for_conversation(const v1::ConversationRef& ref) {
  switch (ref.target_case()) {
    case v1::ConversationRef::kUserId:
      // An empty identifier names no chat rather than a chat without a name.
      if (ref.user_id().empty()) return std::nullopt;
      return ref.user_id();
    case v1::ConversationRef::kGroupId:
      return group_chat_id_if_valid(ref.group_id());
    default:
      return std::nullopt;
  }
}

std::optional<std::string> chat_for_conversation(const v1::ConversationRef* ref) {
  if (ref == nullptr) return std::nullopt;
  return chat_for_conversation(*ref);
}

}  // namespace orlind::proto
