// The content container: what senders write in its header and what a receiver does with a
// body it cannot interpret.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orlind::v1 {
class Content;
}  // namespace orlind::v1

namespace orlind::proto {

inline constexpr std::uint32_t kContentVersion = 1;
inline constexpr std::size_t kPlaceholderTextChars = 4096;
inline constexpr std::string_view kAccountClosedFallback = "This account was deleted.";

// A Content as every sender of this system writes it: version 1, nothing else set.
v1::Content new_content();

// Whether the raw bytes of a Content hold any field number outside 1-4. The numbers are read
// one after another; when the bytes turn malformed part-way, those read so far decide.
bool has_unknown_body_field(std::string_view content_bytes);

// Whether the receiver keeps the exact received bytes next to the decoded content: the body
// is unset, a payment, or a chat message (direct or inside a bot message) without a body.
bool keeps_received_bytes(const v1::Content& content);

struct UnknownContentContext {
  bool from_own_account = false;  // the sender is one of this account's devices
  bool bot_mode = false;
  std::string_view sender_user_id{};
  std::string_view own_user_id{};
  // Whether both the sender and this user are members of the group chat.
  std::function<bool(std::string_view group_chat_id)> both_in_group{};
};

enum class UnknownContentAction {
  NotUnknown,     // the body is one the receiver interprets
  Drop,
  StoreText,      // an ordinary incoming text in the chat with the sender, bytes not kept
  StorePlaceholder,
};

struct UnknownContentDecision {
  UnknownContentAction action = UnknownContentAction::Drop;
  std::string chat_id;
  std::string text;
};

UnknownContentDecision decide_unknown_content(const v1::Content& content,
                                              std::string_view received_bytes,
                                              const UnknownContentContext& ctx);

}  // namespace orlind::proto
