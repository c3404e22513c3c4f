// What follows a merged device list, on the engine thread: each newly settled device is
// announced once (peerDeviceAdded), a verified peer's trust is checked against the new keys
// (which may break the verification), and a new device of the account itself is sent the
// signed own-device list. One store transaction; events after the commit. A failure evicts
// the user from the cache, so the announcements are taken back and made again next time.
#pragma once

#include <expected>
#include <string>

#include "messenger/devices/device_sync.h"
#include "messenger/engine_error.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::devices {

std::expected<void, EngineError> after_device_change(Engine& engine, DeviceSync& sync,
                                                     const std::string& user_id);

}  // namespace orlind::messenger::devices
