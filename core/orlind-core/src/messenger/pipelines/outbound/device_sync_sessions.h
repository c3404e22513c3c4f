// The outbox's device layer over the engine's device synchronisation, trust records and
// signed own-device list.
#pragma once

#include <cstdint>
#include <vector>

#include "messenger/base/shared.h"
#include "messenger/pipelines/devices/device_sync.h"
#include "messenger/pipelines/devices/trust.h"
#include "messenger/pipelines/outbound/device_sessions.h"

namespace orlind::messenger::outbound {

// Joins the outbound pipeline to the engine's device layer, so that the pipeline depends only on
// DeviceSessions. It keeps no records of its own: user records are cached behind `sync_`, and
// lists and held copies are in the store. The first three constructor arguments are kept as
// references and must outlive this object.
class DeviceSyncSessions final : public DeviceSessions {
 public:
  // `own_ed25519` is this device's signing key. Copies go to every own device on a bot account
  // and while the own-device gate is off.
  DeviceSyncSessions(devices::DeviceSync& sync, Shared& shared,
                     const devices::AcceptedKeys& accepted, std::vector<std::uint8_t> own_ed25519)
      : sync_(sync), shared_(shared), accepted_(accepted), own_(std::move(own_ed25519)) {}

  std::expected<void, EngineError> sync_devices(const std::string& user_id, bool force) override;
  std::expected<devices::UserRecord*, EngineError> user(const std::string& user_id) override;
  std::expected<void, store::StoreError> save_user(store::Store& store,
                                                   const std::string& user_id) override;
  // Needed after a rollback, because the cached record may already hold sessions and counters that
  // the store never received.
  void forget_user(const std::string& user_id) override { sync_.forget_user(user_id); }
  std::expected<bool, store::StoreError> trust_held(store::Store& store,
                                                    const std::string& user_id) override;
  std::expected<std::optional<std::vector<std::vector<std::uint8_t>>>, EngineError>
  own_send_keys() override;
  // Reads through the caller's `store`, so it can take part in an open transaction, whereas
  // `own_send_keys` gets the store from `shared_` by itself.
  std::expected<std::vector<std::vector<std::uint8_t>>, EngineError> bound_keys(
      store::Store& store) override;
  std::expected<void, store::StoreError> hold_copies(store::Store& store,
                                                     std::span<const HeldCopy> copies,
                                                     std::int64_t now_ms) override;
  std::expected<void, EngineError> on_stale_devices(const v1::Error& answer,
                                                    std::span<const std::string> users) override {
    return sync_.on_stale_devices(answer, users);
  }

 private:
  devices::DeviceSync& sync_;
  Shared& shared_;
  const devices::AcceptedKeys& accepted_;
  // Held by value, unlike the members above, and handed to each lookup of the signed own-device
  // list.
  std::vector<std::uint8_t> own_;
};

}  // namespace orlind::messenger::outbound
