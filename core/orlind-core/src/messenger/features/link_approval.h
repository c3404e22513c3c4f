// Approving a new device of this account from this device: the link code is read, the
// account's contacts and a signed own-device list naming the new device are sealed into
// the provision for it, and once the service accepts, the new device is bound under the
// id the service gave it. Runs on a call-interface worker; it reaches the engine only
// through its command channel and holds the store lock only to read.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "messenger/base/messenger_error.h"
#include "messenger/pipelines/outbound/send_text.h"

namespace orlind::messenger::history {
class Listeners;
}

namespace orlind::messenger::own_devices {

// The new device's id, or the failure. With the history, this device's chats go with the
// provision as a sealed archive that the new device downloads; nothing of it stays when the
// approval fails.
// `port` brings the engine's command channel and device layer; the history's sending job,
// when one starts, tells `listeners`.
std::expected<std::uint32_t, MessengerError> approve_link(const outbound::SendPort& port,
                                                          history::Listeners& listeners,
                                                          std::string_view link_code,
                                                          std::string_view device_name,
                                                          bool with_history = false);

}  // namespace orlind::messenger::own_devices
