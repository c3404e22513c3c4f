// The own-device change and decision as the call interface asks for them: posted to the
// engine thread as commands of their own, answered within `kOwnDeviceWait`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "messenger/base/command.h"
#include "messenger/base/messenger_error.h"
#include "messenger/pipelines/devices/own_changes.h"

namespace orlind::v1 {
class OwnDevices;
}  // namespace orlind::v1

namespace orlind::messenger::own_devices {

// Posts a command to the engine of an open messenger; false when it has ended.
using PostCommand = std::function<bool(Command)>;

// The new signed list, or none when the engine is gone, silent or failed.
std::optional<v1::OwnDevices> request_change(const PostCommand& post, Change change);

// Binds (`accept`) or drops one of the account's devices. True when the list changed;
// "messenger is closed" when the engine did not answer. The account's devices are read
// through the engine's device layer, or from the stored own record without one.
std::expected<bool, MessengerError> request_decision(const PostCommand& post,
                                                     std::uint32_t device_id, bool accept);

}  // namespace orlind::messenger::own_devices
