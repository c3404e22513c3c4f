// The chat list as the list reads it: one chat with what it shows, and the start of the
// list. Kept apart from the reads so that a caller who only holds these sees no more.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "messenger/base/values/chat_message.h"
#include "store/chat_records.h"

namespace orlind::messenger {

// One chat of the list. `chat` is the store's entry with the slots the list fills
// (title, avatar, is_group, is_bot, typing, last_sender_name, group_count, expires_in).
struct ChatSummary {
  store::StoredChat chat;
  std::optional<std::uint8_t> last_event_kind;
  std::optional<GroupEventView> last_event;
  std::optional<NoticeView> last_notice;
  std::optional<ReplyPreview> pinned_message;
};

struct ChatListStart {
  std::vector<ChatSummary> chats;
  std::uint32_t archived = 0;
};

}  // namespace orlind::messenger
