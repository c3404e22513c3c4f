// One page of a group chat's messages in one scope: the comments under a post, one topic,
// or the main feed outside every thread and topic. Reads only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/inbound/view.h"
#include "messenger/messenger_error.h"

namespace orlind::messenger {

class Shared;

struct FeedScope {
  enum class Kind { main, thread, topic };
  Kind kind = Kind::main;
  std::string key;  // the post's message id, or the topic

  static FeedScope main_feed() { return {}; }
  static FeedScope thread(std::string post_id) { return {Kind::thread, std::move(post_id)}; }
  // An empty topic is the main feed.
  static FeedScope topic(std::optional<std::string> name) {
    if (!name || name->empty()) return {};
    return {Kind::topic, std::move(*name)};
  }
};

// Oldest first, strictly before `before` when given; at most `limit` messages (0 is one,
// more than 500 is 500).
std::expected<std::vector<ChatMessage>, MessengerError> feed_page(
    Shared& shared, std::string_view chat_id, const FeedScope& scope,
    std::optional<std::string_view> before, std::uint32_t limit);

}  // namespace orlind::messenger
