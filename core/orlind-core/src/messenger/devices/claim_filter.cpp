#include "messenger/devices/claim_filter.h"

#include <algorithm>

#include "messenger/devices/sync_rules.h"

namespace orlind::messenger::devices {

std::expected<std::vector<v1::DeviceBundle>, EngineError> kept_bundles(
    const v1::KeysClaimed& answer, std::span<const std::uint32_t> asked, bool self,
    std::uint32_t own_device_id) {
  std::vector<v1::DeviceBundle> kept;
  std::vector<std::uint32_t> numbers;
  for (const auto& b : answer.devices()) {
    if (!b.has_device_keys()) continue;
    const auto id = static_cast<std::uint32_t>(b.device_keys().device_id());
    if (!asked.empty() && std::find(asked.begin(), asked.end(), id) == asked.end()) continue;
    if (self && id == own_device_id) continue;
    numbers.push_back(id);
    // Stop early: a hostile answer may be long.
    if (numbers.size() > kMaxListedDevices) break;
    kept.push_back(b);
  }
  if (!valid_list(numbers)) {
    return std::unexpected(
        EngineError::protocol_error("claim with a doubled number or too many devices"));
  }
  return kept;
}

}  // namespace orlind::messenger::devices
