#include "proto/content.h"

#include "chat.pb.h"
#include "content.pb.h"
#include "conversation.pb.h"
#include "proto/conversation.h"
#include "proto/text.h"

namespace orlind::proto {
namespace {

bool read_varint(const unsigned char*& p, const unsigned char* end, std::uint64_t& v) {
  v = 0;
  for (int i = 0; i < 10; ++i) {
    if (p == end) return false;
    const unsigned char b = *p++;
    v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

bool is_payment(const v1::Content& c) {
  return c.body_case() == v1::Content::kPaymentRequest ||
         c.body_case() == v1::Content::kPaymentReceipt;
}

}  // namespace

v1::Content new_content() {
  v1::Content c;
  c.set_version(kContentVersion);
  return c;
}

bool has_unknown_body_field(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    std::uint64_t tag;
    if (!read_varint(p, end, tag)) return false;
    const std::uint64_t number = tag >> 3;
    if (number < 1 || number > 4) return true;
    std::uint64_t len;
    switch (tag & 7) {
      case 0:
        if (!read_varint(p, end, len)) return false;
        break;
      case 1:
        if (end - p < 8) return false;
        p += 8;
        break;
      case 5:
        if (end - p < 4) return false;
        p += 4;
        break;
      case 2:
        if (!read_varint(p, end, len) || len > static_cast<std::uint64_t>(end - p)) return false;
        p += len;
        break;
      default:
        return false;
    }
  }
  return false;
}

bool keeps_received_bytes(const v1::Content& c) {
  switch (c.body_case()) {
    case v1::Content::BODY_NOT_SET:
    case v1::Content::kPaymentRequest:
    case v1::Content::kPaymentReceipt:
      return true;
    case v1::Content::kChatMessage:
      return c.chat_message().body_case() == v1::ChatMessage::BODY_NOT_SET;
    case v1::Content::kBotMessage:
      return c.bot_message().has_message() &&
             c.bot_message().message().body_case() == v1::ChatMessage::BODY_NOT_SET;
    default:
      return false;
  }
}

UnknownContentDecision decide_unknown_content(const v1::Content& content,
                                              std::string_view received_bytes,
                                              const UnknownContentContext& ctx) {
  UnknownContentDecision d;
  const bool unset = content.body_case() == v1::Content::BODY_NOT_SET;
  if (!unset && !is_payment(content)) {
    d.action = UnknownContentAction::NotUnknown;
    return d;
  }
  d.action = UnknownContentAction::Drop;
  if (unset && !content.fallback_text().empty()) {
    if (ctx.from_own_account) return d;
    d.action = UnknownContentAction::StoreText;
    d.chat_id = std::string(ctx.sender_user_id);
    d.text = content.fallback_text();
    return d;
  }
  if (ctx.from_own_account || ctx.bot_mode || content.quiet_if_unknown()) return d;
  if (unset && !has_unknown_body_field(received_bytes)) return d;

  std::string chat(ctx.sender_user_id);
  if (content.has_conversation()) {
    const auto& ref = content.conversation();
    if (ref.target_case() == v1::ConversationRef::kGroupId) {
      if (auto group = group_chat_id_if_valid(ref.group_id())) {
        if (!ctx.both_in_group || !ctx.both_in_group(*group)) return d;
        chat = std::move(*group);
      }
    } else if (ref.target_case() == v1::ConversationRef::kUserId) {
      if (ref.user_id() != ctx.own_user_id && ref.user_id() != ctx.sender_user_id) return d;
    }
  }
  d.action = UnknownContentAction::StorePlaceholder;
  d.chat_id = std::move(chat);
  d.text = std::string(text::cut_chars(content.fallback_text(), kPlaceholderTextChars));
  return d;
}

}  // namespace orlind::proto
