// Copies of outgoing messages for own devices the service lists but the signed own-device
// list does not bind yet. They wait in the meta value "own_hold" (oldest first) and become
// ordinary outbox items for that one device once it is bound. Copies expire after a day;
// copies for a revoked key are dropped. Every operation runs under the store lock.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "store/store_error.h"

namespace orlind::messenger::own_hold {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kMetaKey = "own_hold";
inline constexpr std::int64_t kLifetimeMs = 86'400'000;
inline constexpr std::size_t kMaxContentBytes = 65'536;
inline constexpr std::size_t kMaxPerDevice = 300;
inline constexpr std::size_t kMaxTotalBytes = 1'048'576;

// One held copy; the device is known by `device` and `ed25519` together.
struct Held {
  std::uint32_t device = 0;
  Bytes ed25519;
  Bytes envelope_id;
  Bytes content;  // the encoded Content, not encrypted
  std::int64_t held_ms = 0;

  bool operator==(const Held&) const = default;
};

// The stored copies; an absent or unreadable value is an empty list (the next save
// replaces it). Only a failure of the store is an error.
std::expected<std::vector<Held>, store::StoreError> load(store::Store& db);
// An empty list deletes the value.
std::expected<void, store::StoreError> save(store::Store& db, const std::vector<Held>& list);

// Adds the copies the outbox preparation skipped, inside its transaction: drops expired
// ones, skips oversized, repeated and revoked copies and keeps within the limits.
std::expected<void, store::StoreError> push(store::Store& db, std::span<const Held> copies,
                                            std::int64_t now_ms);

// Turns the copies of devices that are bound now into outbox items for the account's own
// user restricted to that device's key, and drops expired and revoked ones, in one
// transaction. True when at least one item was queued (the outbox is then due).
std::expected<bool, store::StoreError> release(store::Store& db, const std::string& own_user_id,
                                               std::span<const std::uint8_t> own_key,
                                               std::int64_t now_ms);

}  // namespace orlind::messenger::own_hold
