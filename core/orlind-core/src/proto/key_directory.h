// Reading the key directory's replies and deciding what to publish.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/error.h"

namespace orlind::v1 {
class DeviceBundle;
class DeviceKeys;
class KeysClaimed;
class KeysCount;
class KeysQueried;
}  // namespace orlind::v1

namespace orlind::proto {

inline constexpr std::size_t kMaxDevicesPerUser = 32;
inline constexpr std::uint32_t kOneTimeKeyLowWater = 10;
inline constexpr std::uint32_t kOneTimeKeyTarget = 50;

// The bundles of a KeysClaimed that are folded into the claimed user's record, in answer
// order: those that carry device keys, for a device that was asked for (an empty list asks
// for every device) and, when the claim is for the own account, not for this device. The
// kept bundles' device numbers must be distinct and at most 32, else the reply is refused
// whole; bundles left out do not count. A bundle naming another user is kept: folding it in
// refuses its keys.
std::expected<std::vector<const v1::DeviceBundle*>, ProtoError> usable_claimed_bundles(
    const v1::KeysClaimed& reply, std::string_view user_id,
    std::span<const std::uint32_t> asked_device_ids, std::string_view own_user_id,
    std::uint32_t own_device_id);

// The devices of a KeysQueried that belong to the queried user. More than 32 devices, or
// a device number twice, refuses the reply.
std::expected<std::vector<const v1::DeviceKeys*>, ProtoError> queried_devices(
    const v1::KeysQueried& reply, std::string_view user_id);

// How many new one-time keys to upload after a KeysCount.
std::uint32_t one_time_keys_to_upload(const v1::KeysCount& count);

// A key's 64-bit number as 8 bytes big-endian in unpadded standard base64 (11 characters).
std::string one_time_key_id(std::uint64_t number);

}  // namespace orlind::proto
