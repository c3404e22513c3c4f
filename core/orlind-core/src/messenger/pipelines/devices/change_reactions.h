// What follows a merged device list, on the engine thread: each newly settled device is
// announced once (a device-added line in the chats that hear of the user, peerDeviceAdded),
// a verified peer's trust is checked against the new keys (which may break the verification
// and write its line), and a new device of the account itself is sent the signed own-device
// list and, unless it confirmed holding it, the backup root key this device works with.
// While the own-device gate is on, own devices the signed list does not bind get a
// device-added line in the account's own chat first. Each operation is one store
// transaction; events follow the commit. A failed reaction evicts the user from the cache,
// so the announcements are taken back and made again next time.
#pragma once

#include <expected>
#include <string>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/devices/device_sync.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::devices {

std::expected<void, EngineError> after_device_change(Engine& engine, DeviceSync& sync,
                                                     const std::string& user_id);

// The user's identity changed: an identity line in each chat that hears of the user, the
// record saved with it, then peerIdentityChanged.
std::expected<void, EngineError> peer_identity_changed(Engine& engine, DeviceSync& sync,
                                                       const std::string& user_id);

}  // namespace orlind::messenger::devices
