// Safety numbers: 60 digits and a key-set digest that both people compute alike from the
// two user ids and the key pairs of all devices of both accounts.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"
#include "messenger/base/values/safety_number.h"
#include "messenger/records/devices/user_record.h"
#include "store/store_error.h"

namespace orlind::store {
class Store;
}

namespace orlind::messenger::devices {

inline constexpr int kSafetyIterations = 5200;

namespace fingerprint {

// Sorted ascending byte by byte, equal pairs reduced to one.
std::vector<KeyPair> sorted(std::span<const KeyPair> pairs);
// The pairs' bytes in list order, 64 per pair.
crypto::Bytes concat(std::span<const KeyPair> pairs);

}  // namespace fingerprint

// The number from both sides' key pairs as given; each list is sorted and deduplicated here.
SafetyNumber safety_number(std::string_view own_user_id, std::span<const KeyPair> own_keys,
                           std::string_view peer_user_id, std::span<const KeyPair> peer_keys);

// The number from the stored records of both accounts, with this device's pair added to the
// own side when both of its keys are 32 bytes. The caller holds the store lock.
std::expected<SafetyNumber, store::StoreError> compute_safety_number(
    store::Store& store, std::string_view own_user_id, crypto::ByteView own_ed25519,
    crypto::ByteView own_curve25519, std::string_view peer_user_id);

}  // namespace orlind::messenger::devices
