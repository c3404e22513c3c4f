// One page of a group chat's messages in one scope: the comments under a post, one topic,
// or the main feed outside every thread and topic. Reads only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/feed_scope.h"
#include "messenger/pipelines/message_view/view.h"

namespace orlind::messenger {

class Shared;

// Oldest first, strictly before `before` when given; at most `limit` messages (0 is one,
// more than 500 is 500).
std::expected<std::vector<ChatMessage>, MessengerError> feed_page(
    Shared& shared, std::string_view chat_id, const FeedScope& scope,
    std::optional<std::string_view> before, std::uint32_t limit);

}  // namespace orlind::messenger
