// The account's own devices through an open messenger: approving a new device from its link
// code and the engine's own-device change and decision (link_approval.h,
// devices/own_requests.h).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "messenger/facade/messenger.h"

namespace orlind::v1 {
class OwnDevices;
}  // namespace orlind::v1

namespace orlind::messenger::own_devices {
struct Change;
}  // namespace orlind::messenger::own_devices

namespace orlind::messenger::facade {

// The new device's id, or the failure; with the history, this device's chats go with it.
std::expected<std::uint32_t, MessengerError> approve_link(Messenger& m, std::string_view link_code,
                                                          std::string_view device_name,
                                                          bool with_history = false);

// The new signed list, or none when the engine is gone, silent or failed.
std::optional<v1::OwnDevices> request_change(Messenger& m, own_devices::Change change);

// Binds (`accept`) or drops one of the account's devices; true when the list changed.
std::expected<bool, MessengerError> request_decision(Messenger& m, std::uint32_t device_id,
                                                     bool accept);

}  // namespace orlind::messenger::facade
