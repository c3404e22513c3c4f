// The engine side of the outbox: it prepares each row once (sealing per device and storing
// the envelopes with the advanced sessions), sends the envelopes in batches, and finishes,
// fails or resends rows. Everything here runs on the engine thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "account/envelope.h"
#include "crypto/ed25519.h"
#include "frames.pb.h"
#include "messenger/base/engine_error.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/outbound/device_sessions.h"
#include "profile.pb.h"
#include "store/outbox_item.h"
#include "util/clock.h"

namespace orlind::messenger::outbound {

inline constexpr std::uint64_t kBatchMaxEnvelopes = 500;
inline constexpr std::uint64_t kBatchMaxBytes = 6 * 1024 * 1024;
inline constexpr std::uint64_t kBatchMinBytes = 65536;
inline constexpr std::uint32_t kMaxStaleAttempts = 5;
inline constexpr std::chrono::seconds kHoldRetry{30};
inline constexpr std::chrono::seconds kServiceBackoff{5};
inline constexpr std::chrono::seconds kCheckInterval{60};
inline constexpr std::int64_t kOverdueMs = 86'400'000;

// Envelopes of a group row not yet sent when the service called the devices stale, and the
// users of the failed batch: the next preparation of that row seals anew only for them.
struct GroupResume {
  std::int64_t n = 0;
  std::vector<v1::Envelope> rest;
  std::set<std::string> users;
};

// Pipeline state that lives as long as the engine.
struct OutboxState {
  std::uint64_t batch_max_envelopes = kBatchMaxEnvelopes;  // only ever shrink
  std::uint64_t batch_max_bytes = kBatchMaxBytes;
  std::optional<GroupResume> group_resume;
  std::optional<std::int64_t> notice_before_ms;
  std::set<std::string> unanswered_users;
  std::optional<util::MonoTime> stuck_check_at, overdue_check_at;  // none: due at once
};

// What the flush needs of the engine around it.
class FlushEnv {
 public:
  virtual ~FlushEnv() = default;
  // One request and its answer, with the engine's request depth raised while it waits.
  virtual std::expected<v1::ServerFrame, EngineError> request(v1::ClientFrame frame) = 0;
  // Low rows wait while the engine has not caught up with its inbox.
  virtual bool low_rows_held() = 0;
  virtual void set_outbox_due(bool due) = 0;
  virtual void set_retry_at(util::MonoTime at) = 0;
  virtual void set_backoff_until(util::MonoTime until) = 0;
  // The service's clock as an accepted send reported it.
  virtual void note_server_time(std::int64_t /*server_time_ms*/) {}
};

// How the group engine dealt with a row of a v2 group chat.
struct V2Sent {
  enum class Kind { finished, failed, waiting };
  Kind kind = Kind::waiting;
  std::optional<std::int64_t> server_time_ms;  // of an accepted post
};

// Services of neighbouring subsystems that the pipeline calls; unset ones do nothing.
struct OutboxHooks {
  // The own profile stub that travels with outgoing chat messages.
  std::function<std::expected<std::optional<v1::ProfileUpdate>, store::StoreError>(store::Store&)>
      sender_stub;
  // The other members of a legacy group chat.
  std::function<std::expected<std::vector<std::string>, store::StoreError>(
      store::Store&, const std::string& chat_id)>
      group_members;
  // A group message's status re-derived from its members' receipts when its row is
  // finished (store, own user id, message id): receipts that came in while the row was
  // still queued count from then on. The message when its status changed.
  std::function<std::expected<std::optional<store::StoredMessage>, store::StoreError>(
      store::Store&, std::string_view own_user_id, std::string_view message_id)>
      group_receipt_status;
  // Wakes the expiry sweeper after a disappearing timer started; the engine binds it to its
  // own wake-up for each pass.
  std::function<void()> expiry_changed;
  // The rows of v2 group chats, prepared and sent by the group engine: nothing for a chat
  // that is not a v2 group (it goes the legacy way). Bound to the engine for each pass.
  std::function<std::expected<std::optional<V2Sent>, EngineError>(const store::OutboxEntry&)>
      v2_item;
  // This device's identity signature, for the first-generation group states it committed
  // (they are queued unsigned). Bound to the engine for each pass.
  std::function<crypto::Ed25519Signature(crypto::ByteView)> sign;
};

// How a peer's device is named when sealing for it: the user, the device number and its
// stored keys. The caller has checked that the Curve25519 key is 32 bytes.
account::DeviceIdentity recipient_identity(const devices::DeviceRecord& d, const std::string& user);

struct Prepared {
  enum class Kind { send, hold, done };
  Kind kind = Kind::done;
  v1::Send send;
};

class Outbox {
 public:
  Outbox(Shared& shared, DeviceSessions& devices, account::DeviceIdentity me, OutboxState& state,
         OutboxHooks hooks = {});

  // Empties the outbox as far as it can now.
  std::expected<void, EngineError> flush(FlushEnv& env);
  // Seals one unprepared row for every device that gets it and stores the envelopes.
  std::expected<Prepared, EngineError> prepare(const store::OutboxEntry& row);
  std::expected<void, EngineError> finish(const store::OutboxEntry& row,
                                          std::optional<std::int64_t> server_time_ms);
  std::expected<void, EngineError> fail(const store::OutboxEntry& row);

  // Re-queues recent sent but unconfirmed messages to the peer for its current devices.
  std::expected<std::size_t, EngineError> queue_resend(const std::string& peer,
                                                       std::int64_t floor_ms);
  std::expected<void, EngineError> resend_undelivered(const std::string& peer,
                                                      std::int64_t floor_ms);
  // Forces a device sync for peers with a device silent after several messages.
  std::expected<void, EngineError> stuck_step();
  // Marks as failed what has waited in the outbox for more than a day.
  void overdue_step();

  OutboxState& state() { return state_; }

 private:
  struct Sealing;
  std::expected<Prepared, EngineError> prepare_direct(const store::OutboxEntry& row,
                                                      const v1::Content& content);
  // Signs a committed legacy group state in `content` and keeps the signature in the row.
  std::expected<void, EngineError> sign_group_state(const std::string& chat, v1::Content& content);
  std::expected<Prepared, EngineError> prepare_group(const store::OutboxEntry& row,
                                                     const v1::Content& content);
  std::expected<Prepared, EngineError> store_prepared(const store::OutboxEntry& row,
                                                      Sealing& sealing);
  std::expected<void, EngineError> seal_target(Sealing& sealing, const std::string& target,
                                               const v1::Content& content, bool direct,
                                               bool counts_unanswered);
  util::MonoTime mono() const { return shared_.clock().monotonic(); }

  Shared& shared_;
  DeviceSessions& devices_;
  account::DeviceIdentity me_;
  OutboxState& state_;
  OutboxHooks hooks_;
};

// The number of leading envelopes that form the next batch: whole runs of one recipient
// user, the first run always, further runs while both limits hold.
std::size_t batch_len(const std::vector<v1::Envelope>& envelopes, std::uint64_t max_envelopes,
                      std::uint64_t max_bytes);

}  // namespace orlind::messenger::outbound
