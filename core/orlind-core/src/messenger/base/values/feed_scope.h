// Which messages of a group chat one feed page reads: the comments under a post, one topic,
// or the main feed outside every thread and topic; apart from the reading.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace orlind::messenger {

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

}  // namespace orlind::messenger
