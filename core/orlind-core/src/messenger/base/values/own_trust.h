// How far the account trusts one of its other devices, apart from the engine's upkeep that
// works it out: the device screens read it and need no more.
#pragma once

#include <cstdint>

namespace orlind::messenger::own_devices {

struct OwnTrust {
  std::uint32_t device_id = 0;
  bool bound = false;
  bool suspected = false;  // not bound, and flagged by the tamper watch
};

}  // namespace orlind::messenger::own_devices
