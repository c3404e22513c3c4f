// Where a group message sits in its group's log, kept under its message id so that
// reactions, seen marks and counters can address the post; and the derivations around
// posts: the envelope id and a topic id given as text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"

namespace orlind::messenger::group_log {

struct PostRef {
  std::string chat;
  std::uint64_t gseq = 0;
  std::uint64_t epoch = 0;
  std::optional<std::string> thread_root;
  std::optional<std::string> topic_id;
  friend bool operator==(const PostRef&, const PostRef&) = default;

  std::string to_json() const;
  // Nothing for a text that is not a reference.
  static std::optional<PostRef> from_json(std::string_view text);
};

// An unreadable stored reference counts as missing.
std::expected<std::optional<PostRef>, store::StoreError> post_ref(store::Store& store,
                                                                  std::string_view message_id);
std::expected<void, store::StoreError> set_post_ref(store::Store& store,
                                                    std::string_view message_id,
                                                    const PostRef& ref);

std::string envelope_id(std::string_view bytes);
std::optional<std::string> topic_bytes(std::string_view text);

}  // namespace orlind::messenger::group_log
