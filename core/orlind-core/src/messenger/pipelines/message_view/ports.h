// What the inbound pipeline needs of its neighbours: the engine's state, the device
// records of senders, group membership, blocking and the outbox. The engine and the device
// layer supply the real ones; tests give fakes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/device_crypto.h"
#include "messenger/base/engine_error.h"
#include "messenger/base/event.h"
#include "messenger/records/devices/user_record.h"
#include "store/store.h"

namespace orlind::v1 {
class Content;
class InboxEvent;
}  // namespace orlind::v1

namespace orlind::messenger {
class Shared;
class Typing;
}
namespace orlind::messenger::media {
class MediaState;
}

namespace orlind::messenger::inbound {

// The engine as the pipeline sees it.
class Host {
 public:
  virtual ~Host() = default;
  virtual Shared& shared() = 0;
  // Who is typing, which a message or a receipt may end.
  virtual Typing& typing() = 0;
  // The handle's media state: the network, policy and link class that downloads started on
  // arrival and the sender stub go by, and the transfer workers' wake-ups.
  virtual media::MediaState& media() = 0;
  // Own user id, this device's id and its 32-byte Ed25519 key.
  virtual SenderDevice me() const = 0;
  virtual account::DeviceCrypto& crypto() = 0;
  virtual std::uint64_t last_seq() const = 0;
  virtual void set_last_seq(std::uint64_t seq) = 0;
  // Re-reads the Olm account and "last_seq" from the store.
  virtual std::expected<void, EngineError> reload() = 0;
  // Whether a request of the engine is waiting for its answer (records are in use).
  virtual bool in_request() const { return false; }
  // Sends the acknowledgement of `seq`; "closed" without a connection.
  virtual std::expected<void, EngineError> acknowledge(std::uint64_t seq) = 0;
  // The live path: ignores old seqs, runs the envelope, emits, records and acknowledges.
  virtual std::expected<void, EngineError> process_event(const v1::InboxEvent& event) = 0;
  // Marks for later steps of the engine loop.
  virtual void mark_outbox_due() = 0;
  // The marks below wait for the steps that take them; until then nothing reads them.
  virtual void mark_restore_due() {}
  virtual void mark_stash_replay_due() {}
  virtual void mark_own_hold_due() {}
  // The stored own-device list still waits to be signed and sent.
  virtual void mark_own_resign_due() {}
  // The replay cap of held events, for the lines device changes write meanwhile.
  virtual void set_replay_cap(std::optional<std::int64_t>) {}
  virtual void open_call_window() {}
  // A sender turned out to be a bot this device may not know yet.
  virtual void bot_met() {}
  // A message's end was set or moved: the expiry threads look again.
  virtual void wake_expiry() {}
};

// The engine's records of senders and their devices.
class Senders {
 public:
  virtual ~Senders() = default;
  // The cached record, loaded (or made new) on first use.
  virtual std::expected<devices::UserRecord*, EngineError> user(const std::string& id) = 0;
  // The cached record when there is one, without reading the store; null otherwise.
  virtual devices::UserRecord* cached(const std::string& /*id*/) { return nullptr; }
  // Writes the cached record; the caller holds the store lock.
  virtual std::expected<void, EngineError> save(store::Store& db, const std::string& id) = 0;
  // The same, given the record's stored form as UserRecord::to_json gives it for the cached
  // record as it is now (encoded beforehand, off the receive thread), and when not null
  // that form sealed for its row as well.
  virtual std::expected<void, EngineError> save_encoded(store::Store& db, const std::string& id,
                                                        std::string_view /*json*/,
                                                        const store::SealedUser* /*sealed*/) {
    return save(db, id);
  }
  // Drops every cached record, so the next use reads the store.
  virtual void clear() = 0;
  // Fetches the user's device list again (device-list synchronisation).
  virtual std::expected<void, EngineError> sync_devices(const std::string& id,
                                                        bool ensure_sessions) = 0;
  virtual std::expected<void, EngineError> mark_stale(const std::string& id) = 0;
  virtual bool keys_query_available() const { return true; }
  // Whether another device of the own account may act as one (the signed own-device list).
  virtual std::expected<bool, EngineError> own_sender_trusted(std::uint32_t /*device_id*/,
                                                              std::span<const std::uint8_t>) {
    return true;
  }
};

// Groups, blocking and the outbox; and for the message view, what the transfer workers are
// doing now.
class Neighbours {
 public:
  virtual ~Neighbours() = default;
  // The state and fraction a transfer worker last gave for the message's transfer that way;
  // none when no worker holds it.
  virtual std::optional<store::LiveTransfer> live_transfer(std::string_view message_id,
                                                           bool upload) const = 0;
  // Whether `user` is a member of the legacy group chat `chat`.
  virtual std::expected<bool, store::StoreError> is_member(store::Store& db, std::string_view chat,
                                                           std::string_view user) = 0;
  // The members of a group chat other than the own user.
  virtual std::expected<std::vector<std::string>, store::StoreError> other_members(
      store::Store& db, std::string_view chat) = 0;
  virtual std::expected<bool, store::StoreError> is_blocked(store::Store& db,
                                                            std::string_view user) = 0;
  // Whether `user` may pin in `chat`: anyone in a direct chat; in a group chat whatever the
  // group's record allows, and nobody while no record of the group is kept.
  virtual std::expected<bool, store::StoreError> may_pin(store::Store& /*db*/,
                                                         std::string_view chat,
                                                         std::string_view /*user*/) {
    return chat.size() < 2 || !chat.starts_with("g:");
  }
  // Queues a receipt of `kind` about `chat` for `recipient`.
  virtual std::expected<void, store::StoreError> queue_receipt(
      store::Store& db, std::string_view recipient, std::string_view chat, std::int32_t kind,
      const std::vector<std::string>& message_ids) = 0;
  // Queues a content for the chat (a user id) at normal priority.
  virtual std::expected<void, store::StoreError> queue_content(store::Store& db,
                                                               std::string_view chat,
                                                               const v1::Content& content) = 0;
  virtual std::expected<bool, store::StoreError> read_receipts_on(store::Store& db) = 0;
  // Keeps group control bodies for the group engine; inside the envelope's transaction.
  virtual std::expected<void, store::StoreError> defer_group_bodies(
      store::Store& db, std::string_view sender, std::uint32_t device,
      const std::vector<v1::Content>& bodies) = 0;
};

}  // namespace orlind::messenger::inbound
