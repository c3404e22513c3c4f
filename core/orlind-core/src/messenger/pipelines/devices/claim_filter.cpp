#include "messenger/pipelines/devices/claim_filter.h"

#include "keys.pb.h"
#include "proto/key_directory.h"

namespace orlind::messenger::devices {

std::expected<std::vector<v1::DeviceBundle>, EngineError> kept_bundles(
    const v1::KeysClaimed& answer, std::span<const std::uint32_t> asked, bool self,
    std::uint32_t own_device_id) {
  // Only whether the claim is for the own account matters to the filter, not the ids.
  auto kept = proto::usable_claimed_bundles(answer, self ? "self" : "peer", asked, "self",
                                            own_device_id);
  if (!kept) {
    return std::unexpected(
        EngineError::protocol_error("claim with a doubled number or too many devices"));
  }
  std::vector<v1::DeviceBundle> out;
  out.reserve(kept->size());
  for (const auto* b : *kept) out.push_back(*b);
  return out;
}

}  // namespace orlind::messenger::devices
