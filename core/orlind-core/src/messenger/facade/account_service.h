// The signed-in account's requests to the account service through an open messenger: public
// handles, the account's devices as the service lists them and revoking one, and the own
// devices' trust as the store holds it. A refused device token marks the messenger logged out.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "messenger/devices/own_upkeep.h"
#include "messenger/messenger.h"

namespace orlind::messenger::facade {

// The service's verdict on a handle, unchanged.
struct HandleVerdict {
  std::string handle;
  bool ok = false;
  std::string reason;
  std::int64_t next_change_unix = 0;
};

struct HandleFound {
  std::string handle;
  std::string user_id;
  bool is_bot = false;
};

std::expected<std::string, MessengerError> my_handle(Messenger& m);
std::expected<HandleVerdict, MessengerError> set_handle(Messenger& m, const std::string& handle);
std::expected<HandleVerdict, MessengerError> check_handle(Messenger& m, const std::string& handle);
// None when no account has the handle.
std::expected<std::optional<HandleFound>, MessengerError> lookup_handle(Messenger& m,
                                                                        const std::string& handle);

struct ListedDevice {
  std::uint32_t device_id = 0;
  std::string name;
  std::int64_t created_at_ms = 0;
  bool current = false;
};

std::expected<std::vector<ListedDevice>, MessengerError> list_devices(Messenger& m);
// Revokes the device at the service, keeps its key off the signed own-device list and marks
// the own device list stale; the devices that remain.
std::expected<std::vector<ListedDevice>, MessengerError> revoke_device(Messenger& m,
                                                                       std::uint32_t device_id);

// The account's other devices and whether each is bound or suspected; this device is left out.
std::expected<std::vector<own_devices::OwnTrust>, MessengerError> own_device_trust(Messenger& m);

}  // namespace orlind::messenger::facade
