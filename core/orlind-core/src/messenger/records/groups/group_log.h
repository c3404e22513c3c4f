// The small persistent structures beside a v2 group's record in the store's group table:
// the job queue of requests still to send, the log entries not handled yet, and the list
// of chats that are v2 groups on this device.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/store.h"

namespace orlind::messenger::group_log {

using store::Store;
using store::StoreError;

template <class T>
using StoreResult = std::expected<T, StoreError>;

inline constexpr std::size_t kMaxPendingEntries = 5000;

// One queued request: a tag byte and its payload.
struct Job {
  enum class Kind : std::uint8_t { Control = 1, KeysUpload = 2, Post = 3, Seen = 4 };
  Kind kind = Kind::Control;
  std::string payload;  // the encoded message; for Seen the 8-byte log position

  static Job control(std::string encoded) { return {Kind::Control, std::move(encoded)}; }
  static Job keys_upload(std::string encoded) { return {Kind::KeysUpload, std::move(encoded)}; }
  static Job post(std::string encoded) { return {Kind::Post, std::move(encoded)}; }
  static Job seen(std::uint64_t gseq);

  std::string bytes() const;
  // Nothing for a damaged row: empty, another tag, or a Seen row that is not 9 bytes.
  static std::optional<Job> parse(std::string_view row);
  std::optional<std::uint64_t> seen_position() const;
  friend bool operator==(const Job&, const Job&) = default;
};

std::string queue_name(std::string_view chat_id);
std::string job_name(std::string_view chat_id, std::uint64_t n);

StoreResult<std::pair<std::uint64_t, std::uint64_t>> queue_ends(Store& store,
                                                                std::string_view chat_id);
StoreResult<void> set_queue_ends(Store& store, std::string_view chat_id, std::uint64_t head,
                                 std::uint64_t tail);
StoreResult<bool> has_jobs(Store& store, std::string_view chat_id);
// Writes the jobs after the tail and moves the tail past them.
StoreResult<void> append_jobs(Store& store, std::string_view chat_id, const std::vector<Job>& jobs);

StoreResult<std::vector<std::string>> pending_entries(Store& store, std::string_view chat_id);
StoreResult<void> set_pending_entries(Store& store, std::string_view chat_id,
                                      const std::vector<std::string>& entries);
std::vector<std::string> parse_pending(std::string_view bytes);

// A damaged list is a decode error ("gv2 chats"): reading it as empty would let the next
// save write back a list of one and drop every other group.
StoreResult<std::vector<std::string>> v2_chats(Store& store);
StoreResult<bool> is_v2(Store& store, std::string_view chat_id);
StoreResult<void> add_v2_chat(Store& store, std::string_view chat_id);
std::optional<std::vector<std::string>> parse_chats(std::string_view text);

}  // namespace orlind::messenger::group_log
