// The signed list of the account's own devices: which of the devices the service lists
// really belong to the account. Every operation works on the stored list under the key
// "own_devices"; the caller holds the store lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "own_devices.pb.h"
#include "store/store.h"
#include "store/store_error.h"

namespace orlind::messenger::own_devices {

inline constexpr std::size_t kMaxDevices = 32;
inline constexpr std::size_t kMaxRevoked = 256;
inline constexpr std::size_t kMaxNameBytes = 40;
// A received list may run at most this far ahead of the stored one.
inline constexpr std::uint64_t kMaxSerialJump = 1024;

using Key = std::string;  // 32 key bytes, as the protobuf carries them

enum class AcceptOutcome {
  Adopted = 0,  // the received list was stored as it came
  Resign = 1,   // a merged list was stored unsigned; this device must sign and send it
  Unchanged = 2,
  Rejected = 3,
  SelfRevoked = 4,  // the received list revokes this device
};

// The serial as the unsigned number it is (the field is carried as a 64-bit integer).
inline std::uint64_t serial_of(const v1::OwnDevices& list) {
  return static_cast<std::uint64_t>(list.serial());
}
inline void set_serial(v1::OwnDevices& list, std::uint64_t serial) {
  list.set_serial(static_cast<std::int64_t>(serial));
}

// The stored list; none when there is none or it does not decode.
std::expected<std::optional<v1::OwnDevices>, store::StoreError> load(store::Store& db);
std::expected<void, store::StoreError> save(store::Store& db, const v1::OwnDevices& list);

// Drops control, format and invisible characters, keeps at most 40 bytes (cutting at the
// first character that does not fit) and trims white space.
std::string clean_name(std::string_view text);

// The bytes the list's signature covers, for the account `account_id`.
std::string signing_bytes(std::string_view account_id, const v1::OwnDevices& list);

// Valid shape and a correct signature by a device of the list.
bool well_formed(std::string_view account_id, const v1::OwnDevices& list);

// Takes a list received from another own device (or signed here during a link approval).
std::expected<AcceptOutcome, store::StoreError> accept(store::Store& db,
                                                       std::string_view account_id,
                                                       std::span<const std::uint8_t> own_key,
                                                       const v1::OwnDevices& received);

// Takes the list of a link provision on a newly linked device; true when it was stored.
std::expected<bool, store::StoreError> accept_from_provision(store::Store& db,
                                                             std::string_view account_id,
                                                             std::span<const std::uint8_t> own_key,
                                                             const v1::OwnDevices& list);

// Whether `key` belongs to a bound own device; this device's own key always does.
std::expected<bool, store::StoreError> is_bound(store::Store& db,
                                                std::span<const std::uint8_t> own_key,
                                                std::span<const std::uint8_t> key);

// Whether `key` was bound once and revoked since: the signed list still names it so.
std::expected<bool, store::StoreError> was_bound(store::Store& db,
                                                 std::span<const std::uint8_t> key);

// The keys of the bound own devices, this device's first, each once.
std::expected<std::vector<Key>, store::StoreError> bound_keys(
    store::Store& db, std::span<const std::uint8_t> own_key);

// Byte-order sorted copy without duplicates.
std::vector<Key> sorted(std::vector<Key> keys);
// The devices' keys, sorted, duplicates kept.
std::vector<Key> keys_of(const google::protobuf::RepeatedPtrField<v1::OwnDevice>& devices);

}  // namespace orlind::messenger::own_devices
