#pragma once

// Records that the message-change, read-state and held-item operations hand
// back to their callers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/keys.h"
#include "store/receipt_kind.h"

namespace orlind::store {

// One entry of a message's reaction summary.
struct ReactionCount {
  std::string emoji;
  std::uint32_t count = 0;
  bool mine = false;

  bool operator==(const ReactionCount&) const = default;
};

// One named person's reaction and when it was set.
struct UserReaction {
  std::string user;
  std::string emoji;
  std::int64_t at = 0;
};


// A read marker reported by another device of the account or by a history import.
struct ReadMarker {
  std::string message_id;
  std::int64_t up_to_ms = 0;
};

struct ReadState {
  std::uint32_t unread = 0;
  std::int64_t read_at = 0;
  std::optional<std::string> read_id;

  bool operator==(const ReadState&) const = default;
};

// An inbound server event held back until its sender's devices are confirmed.
struct HeldItem {
  std::int64_t seq = 0;
  std::string text;
  Bytes data;

  bool operator==(const HeldItem&) const = default;
};

// What a read of the held table finds: the items that open, and the rows that do not.
struct HeldRows {
  std::vector<HeldItem> items;
  std::vector<std::int64_t> unopenable;
};

// The plaintext of a held item: a 32-bit big-endian length, that many bytes
// of UTF-8 text, then the byte string. Nothing when it does not split so.
std::optional<HeldItem> split_held(std::int64_t seq, std::span<const std::uint8_t> plain);
Bytes join_held(std::string_view text, std::span<const std::uint8_t> data);

struct DueBlobDelete {
  std::string blob_id;
  std::uint32_t attempts = 0;

  bool operator==(const DueBlobDelete&) const = default;
};

// How long each state of a message's timer runs on this computer before the message may go,
// in ms: a timer never started; unopened view-once items and stubs; the most an opened one's
// window runs; tombstones and items viewed by the other side. A started timer runs its own.
struct HoldLengths {
  std::int64_t unstarted = 0;
  std::int64_t unopened = 0;
  std::int64_t opened_at_most = 0;
  std::int64_t wiped = 0;
};

}  // namespace orlind::store
