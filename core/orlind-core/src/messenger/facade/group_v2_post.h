// A post into a v2 group from this device: a text, optionally a comment under a post or in a
// topic, with mentions. The message and its outbox row are written in one transaction on the
// caller's thread; the engine's group rounds deliver it after the wake.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/event.h"
#include "messenger/base/messenger_error.h"

namespace orlind::messenger {
class Messenger;
}

namespace orlind::messenger::group_v2_post {

// Mentions beyond this many are dropped.
inline constexpr std::size_t kMaxMentions = 50;
// A topic id is its 32 hex digits; anything else posts into the main feed.
inline constexpr std::size_t kTopicIdChars = 32;

struct Post {
  std::string chat_id;
  std::string text;  // stored as given
  std::optional<std::string> thread_root;
  std::optional<std::string> topic_id;
  std::vector<std::string> mentions;
};

std::expected<MessageView, MessengerError> post(Messenger& m, const Post& post);

}  // namespace orlind::messenger::group_v2_post
