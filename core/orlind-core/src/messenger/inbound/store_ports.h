// The ports of the inbound pipeline on the store alone: sender records in table users, and
// outbox rows for answers. Used until the device layer and the group engine provide theirs.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "messenger/base/transfer_progress.h"
#include "messenger/devices/device_sync.h"
#include "messenger/inbound/ports.h"
#include "messenger/records/safety/block_list.h"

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

// Outbox rows for receipts and answers, and the stored block list. A group's members are
// those of the chat's stored group row. There is no default: made with an empty own user id
// it knows no groups, so a view built on it shows no member's answer or vote, and every
// caller names the account it reads for. The transfers are `progress`'s, which must outlive
// this (the shared record's, as a rule).
class StoreNeighbours : public Neighbours {
 public:
  StoreNeighbours(std::string own_user_id, const TransferProgress& progress)
      : own_user_id_(std::move(own_user_id)), progress_(&progress) {}
  std::optional<store::LiveTransfer> live_transfer(std::string_view message_id,
                                                   bool upload) const override {
    return progress_->at(message_id, upload);
  }
  std::expected<bool, store::StoreError> is_member(store::Store& db, std::string_view chat,
                                                   std::string_view user) override;
  std::expected<std::vector<std::string>, store::StoreError> other_members(
      store::Store& db, std::string_view chat) override;
  std::expected<bool, store::StoreError> is_blocked(store::Store& db,
                                                    std::string_view user) override {
    return safety::is_blocked(db, user);
  }
  std::expected<void, store::StoreError> queue_receipt(
      store::Store& db, std::string_view recipient, std::string_view chat, std::int32_t kind,
      const std::vector<std::string>& message_ids) override;
  std::expected<void, store::StoreError> queue_content(store::Store& db, std::string_view chat,
                                                       const v1::Content& content) override;
  std::expected<bool, store::StoreError> read_receipts_on(store::Store& db) override;
  // Appended to meta "group_deferred" (deferred_list.h), bounded, read by the group engine.
  std::expected<void, store::StoreError> defer_group_bodies(
      store::Store& db, std::string_view sender, std::uint32_t device,
      const std::vector<v1::Content>& bodies) override;

 private:
  std::string own_user_id_;
  const TransferProgress* progress_;
};

}  // namespace orlind::messenger::inbound
