// The signed-in account's requests to the account service through an open messenger: public
// handles, the account's devices as the service lists them and revoking one, the account's
// security state, and the own devices' trust as the store holds it. A refused device token
// marks the messenger logged out.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/values/own_trust.h"
#include "messenger/facade/messenger.h"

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

// The account's security state as the service answers it.
struct PendingRecovery {
  std::int64_t started_at_ms = 0;
  std::int64_t ready_at_ms = 0;
  std::string device_name;
  bool approval = false;
  std::vector<std::uint8_t> recovery_id;
};
struct AccountNotice {
  int kind = 0;  // the service's code, 1 to 8 for the kinds it names
  std::int64_t at_ms = 0;
  std::string device_name;
  std::int64_t ready_at_ms = 0;
};
struct AccountSecurity {
  bool pin_set = false;
  std::int64_t pin_since_ms = 0;
  std::uint32_t recovery_delay_s = 0;
  std::vector<PendingRecovery> recoveries;
  std::vector<AccountNotice> notices;
};

// Each is one request under the device token to the current server (no fallback, no second
// try). A refused device also stops the engine.
// With a login hint, the service reports on that login (an empty hint is left out).
std::expected<AccountSecurity, MessengerError> account_security(Messenger& m,
                                                                const std::string& login_hint = {});
std::expected<AccountSecurity, MessengerError> remove_registration_pin(Messenger& m);
// Names no recovery: the service cancels what is pending.
std::expected<AccountSecurity, MessengerError> cancel_account_recovery(Messenger& m);
std::expected<AccountSecurity, MessengerError> approve_account_login(
    Messenger& m, const std::vector<std::uint8_t>& recovery_id);
// The PIN never leaves the device: the service gets the key derived from it and the
// account's phone number. The PIN is wiped whatever the outcome.
std::expected<AccountSecurity, MessengerError> set_registration_pin(Messenger& m, std::string& pin);

// The account's other devices and whether each is bound or suspected; this device is left out.
std::expected<std::vector<own_devices::OwnTrust>, MessengerError> own_device_trust(Messenger& m);

}  // namespace orlind::messenger::facade
