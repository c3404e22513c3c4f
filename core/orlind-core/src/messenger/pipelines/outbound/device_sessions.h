// What the outbound pipeline needs of the device and session layer: current device lists
// with their Olm sessions, the trust hold, the own-device key lists and the stale-device
// answer. The engine's device layer implements it; tests give a fake.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "messenger/base/engine_error.h"
#include "messenger/records/devices/user_record.h"
#include "store/store.h"

namespace orlind::v1 {
class Error;
}  // namespace orlind::v1

namespace orlind::messenger::outbound {

// A real copy kept back for an own device that is not yet bound; it goes out once it is.
struct HeldCopy {
  std::vector<std::uint8_t> identity_key;  // the device's Ed25519 key, as the signed list names it
  std::uint32_t device_id = 0;
  std::vector<std::uint8_t> envelope_id;  // 16 bytes
  std::vector<std::uint8_t> content;      // the encoded real content
  bool operator==(const HeldCopy&) const = default;
};

class DeviceSessions {
 public:
  virtual ~DeviceSessions() = default;

  // Makes the user's device list and sessions current (`force`: fetch even when fresh).
  // Errors of kind blocked and retry_after are answers the callers act on.
  virtual std::expected<void, EngineError> sync_devices(const std::string& user_id,
                                                        bool force) = 0;
  // The engine's cached record of the user (loaded from the store when not cached); null
  // when the user has none.
  virtual std::expected<devices::UserRecord*, EngineError> user(const std::string& user_id) = 0;
  // Writes the cached record with its advanced sessions and counters.
  virtual std::expected<void, store::StoreError> save_user(store::Store& store,
                                                           const std::string& user_id) = 0;
  // Drops the cached record: the next `user` reads what the store holds. Used when a
  // transaction that would have stored the record rolled back.
  virtual void forget_user(const std::string& user_id) = 0;

  // Whether conversation content to the user waits for an accepted key change.
  virtual std::expected<bool, store::StoreError> trust_held(store::Store& store,
                                                            const std::string& user_id) = 0;
  // Identity keys of the bound own devices that may get copies; none when every own device
  // gets them without restriction (a bot account, or the own-device gate off).
  virtual std::expected<std::optional<std::vector<std::vector<std::uint8_t>>>, EngineError>
  own_send_keys() = 0;
  // Identity keys of the own devices bound by the signed own-device list.
  virtual std::expected<std::vector<std::vector<std::uint8_t>>, EngineError> bound_keys(
      store::Store& store) = 0;
  // Keeps the copies until their devices are bound.
  virtual std::expected<void, store::StoreError> hold_copies(store::Store& store,
                                                             std::span<const HeldCopy> copies,
                                                             std::int64_t now_ms) = 0;
  // Marks the device lists that a stale-devices answer names for a refresh.
  virtual std::expected<void, EngineError> on_stale_devices(
      const v1::Error& answer, std::span<const std::string> users) = 0;
};

}  // namespace orlind::messenger::outbound
