// The tamper watch over the account's own devices. After this device approved a new one,
// a link check watches the account's device list for a while: a device that appears
// without being bound, or the approved device under another key, goes into the tampered
// list (meta "own_tampered"), which the decision on own devices and the trust report read.
// Checks live in memory only; the list in the store. The caller holds the store lock
// around `load_tampered` and `save_tampered`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/store.h"
#include "store/store_error.h"
#include "util/clock.h"

namespace orlind::messenger::own_devices {

inline constexpr std::chrono::seconds kLinkCheckGrace{180};

// A device id with its Ed25519 key (32 bytes, as the protobuf carries it).
using DeviceKey = std::pair<std::uint32_t, std::string>;

struct LinkCheck {
  std::string key;                     // the identity key approved for the new device
  std::vector<std::uint32_t> known_ids;  // settled devices when the check started
  std::optional<util::MonoTime> deadline;  // set once the account's list was fetched after the start
  std::int64_t started_at_ms = 0;
  std::uint32_t device_id = 0;
  bool matched = false;
};

// An absent or unreadable value is an empty list.
std::expected<std::vector<DeviceKey>, store::StoreError> load_tampered(store::Store& db);
std::expected<void, store::StoreError> save_tampered(store::Store& db,
                                                     const std::vector<DeviceKey>& list);

struct WatchInput {
  std::vector<DeviceKey> others;     // the account's settled devices other than this one
  std::int64_t refreshed_at_ms = 0;  // when the account's list was last fetched
  util::MonoTime now{};
  std::chrono::seconds grace = kLinkCheckGrace;
  // Whether a key is bound on the signed own-device list.
  std::function<std::expected<bool, store::StoreError>(const std::string& key)> is_bound;
};

// One pass over the pending checks: flags devices into `tampered`, ends checks that matched
// past their deadline or found a mismatch, and forgets flagged pairs the service no longer
// lists. On an error neither `checks` nor `tampered` is changed.
std::expected<void, store::StoreError> watch(std::vector<LinkCheck>& checks,
                                             std::vector<DeviceKey>& tampered,
                                             const WatchInput& in);

}  // namespace orlind::messenger::own_devices
