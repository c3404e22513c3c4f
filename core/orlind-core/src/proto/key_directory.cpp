#include "proto/key_directory.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "keys.pb.h"

namespace orlind::proto {

std::expected<std::vector<const v1::DeviceBundle*>, ProtoError> usable_claimed_bundles(
    const v1::KeysClaimed& reply, std::string_view user_id,
    std::span<const std::uint32_t> asked_device_ids, std::string_view own_user_id,
    std::uint32_t own_device_id) {
  const bool self = user_id == own_user_id;
  std::unordered_set<std::uint32_t> seen;
  std::vector<const v1::DeviceBundle*> out;
  for (const auto& b : reply.devices()) {
    if (!b.has_device_keys()) continue;
    const auto id = static_cast<std::uint32_t>(b.device_keys().device_id());
    if (!asked_device_ids.empty() &&
        std::find(asked_device_ids.begin(), asked_device_ids.end(), id) ==
            asked_device_ids.end()) {
      continue;
    }
    if (self && id == own_device_id) continue;
    if (!seen.insert(id).second) {
      return std::unexpected(
          ProtoError{ProtoErrorKind::Malformed, "claimed device listed twice"});
    }
    if (seen.size() > kMaxDevicesPerUser) {
      return std::unexpected(ProtoError{ProtoErrorKind::Malformed, "too many claimed devices"});
    }
    out.push_back(&b);
  }
  return out;
}

std::expected<std::vector<const v1::DeviceKeys*>, ProtoError> queried_devices(
    const v1::KeysQueried& reply, std::string_view user_id) {
  if (static_cast<std::size_t>(reply.devices_size()) > kMaxDevicesPerUser) {
    return std::unexpected(ProtoError{ProtoErrorKind::Malformed, "too many devices"});
  }
  std::unordered_set<std::uint32_t> seen;
  std::vector<const v1::DeviceKeys*> out;
  for (const auto& d : reply.devices()) {
    if (d.user_id() != user_id) continue;
    if (!seen.insert(d.device_id()).second) {
      return std::unexpected(ProtoError{ProtoErrorKind::Malformed, "device listed twice"});
    }
    out.push_back(&d);
  }
  return out;
}

std::uint32_t one_time_keys_to_upload(const v1::KeysCount& count) {
  return count.one_time_keys() < kOneTimeKeyLowWater ? kOneTimeKeyTarget - count.one_time_keys()
                                                     : 0;
}

std::string one_time_key_id(std::uint64_t number) {
  std::array<unsigned char, 8> be;
  for (int i = 0; i < 8; ++i) be[i] = static_cast<unsigned char>(number >> (56 - 8 * i));
  std::array<char, 16> out{};
  sodium_bin2base64(out.data(), out.size(), be.data(), be.size(),
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  return std::string(out.data());
}

}  // namespace orlind::proto
