// The own-device change and decision commands on the engine thread, carried out by the
// device layer's parts (`EngineParts::own_devices_change`, `own_device_decide`).
#include "messenger/engine/engine.h"

namespace orlind::messenger {

std::expected<void, EngineError> Engine::own_devices_change(commands::OwnDevicesChange& c) {
  if (!parts_.own_devices_change) return std::unexpected(EngineError::closed());
  return parts_.own_devices_change(*this, c);
}

std::expected<void, EngineError> Engine::own_device_decide(commands::OwnDeviceDecide& c) {
  if (!parts_.own_device_decide) return std::unexpected(EngineError::closed());
  return parts_.own_device_decide(*this, c, parts_.own_device_key);
}

}  // namespace orlind::messenger
