// The ports of the inbound pipeline on the store alone: sender records in table users, and
// (store_neighbours.h) outbox rows for answers. Used until the device layer and the group
// engine provide theirs.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "messenger/pipelines/devices/device_sync.h"
#include "messenger/pipelines/message_view/ports.h"
#include "messenger/pipelines/message_view/store_neighbours.h"

namespace orlind::messenger::inbound {

class StoreSenders : public Senders {
 public:
  explicit StoreSenders(Shared& shared) : shared_(shared) {}
  std::expected<devices::UserRecord*, EngineError> user(const std::string& id) override;
  std::expected<void, EngineError> save(store::Store& db, const std::string& id) override;
  std::expected<void, EngineError> save_encoded(store::Store& db, const std::string& id,
                                                std::string_view json,
                                                const store::SealedUser* sealed) override;
  devices::UserRecord* cached(const std::string& id) override {
    auto it = users_.find(id);
    return it == users_.end() ? nullptr : &it->second;
  }
  void clear() override { users_.clear(); }
  std::expected<void, EngineError> sync_devices(const std::string& id, bool) override;
  std::expected<void, EngineError> mark_stale(const std::string& id) override;

 private:
  Shared& shared_;
  std::map<std::string, devices::UserRecord, std::less<>> users_;
};

// The device layer's user cache and device-list synchronisation, shared with the rest of
// the engine so that sending and receiving advance the same sessions.
class DeviceSenders final : public Senders {
 public:
  using Make = std::function<devices::DeviceSync()>;
  DeviceSenders(devices::DeviceState& state, Make make) : state_(state), make_(std::move(make)) {}
  std::expected<devices::UserRecord*, EngineError> user(const std::string& id) override {
    return make_().user(id);
  }
  std::expected<void, EngineError> save(store::Store& db, const std::string& id) override {
    return make_().save_user(db, id);
  }
  // What save_user writes, the record's stored form, without encoding it again.
  std::expected<void, EngineError> save_encoded(store::Store& db, const std::string& id,
                                                std::string_view json,
                                                const store::SealedUser* sealed) override;
  devices::UserRecord* cached(const std::string& id) override { return state_.users.cached(id); }
  void clear() override { state_.users.clear(); }
  std::expected<void, EngineError> sync_devices(const std::string& id, bool ensure) override {
    return make_().sync_devices(id, ensure);
  }
  std::expected<void, EngineError> mark_stale(const std::string& id) override {
    return make_().mark_stale(id);
  }
  bool keys_query_available() const override { return state_.keys_query_available; }
  std::expected<bool, EngineError> own_sender_trusted(std::uint32_t device,
                                                      std::span<const std::uint8_t> identity) override {
    return make_().own_sender_trusted(device, identity);
  }

 private:
  devices::DeviceState& state_;
  Make make_;
};

// Writes a user record as the sealed JSON of its row; the caller holds the store lock.
std::expected<void, store::StoreError> store_user(store::Store& db,
                                                  const devices::UserRecord& record);
// The same for a record already encoded, and when `sealed` is given and was sealed by this
// handle for the user, already sealed.
std::expected<void, EngineError> store_user_json(store::Store& db, std::string_view user_id,
                                                 std::string_view json,
                                                 const store::SealedUser* sealed = nullptr);

}  // namespace orlind::messenger::inbound
