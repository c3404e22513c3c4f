// Which bundles of a one-time-key claim's answer are folded into the peer's record.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "messenger/base/engine_error.h"

namespace orlind::v1 {
class DeviceBundle;
class KeysClaimed;
}  // namespace orlind::v1

namespace orlind::messenger::devices {

// The bundles, in answer order, that carry device keys, whose device was asked for (an
// empty `asked` asks for every device) and, on the account's own list (`self`), that are
// not this device. Bundles without a one-time key stay: their keys are still folded in.
// The kept device numbers must follow `valid_list`, else the protocol error
// "claim with a doubled number or too many devices".
std::expected<std::vector<v1::DeviceBundle>, EngineError> kept_bundles(
    const v1::KeysClaimed& answer, std::span<const std::uint32_t> asked, bool self,
    std::uint32_t own_device_id);

}  // namespace orlind::messenger::devices
