// The engine side of peer device lists: the user cache, the keys query and its due rules,
// one-time-key claims with new outbound sessions, the device-check and device-list-request
// steps of the loop, and the questions "is this key a device of that user?".
//
// For sending, `send_targets` is the one call: it brings the user's list up to date, claims
// keys for devices without a session and answers the devices to encrypt to, each with its
// session in front. The caller encrypts with `device->sessions.front()`, counts the message
// with `DeviceRecord::note_sent` and saves the user (`save_user`) in its store transaction.
//
// Everything here runs on the engine thread. A `DeviceSync` is a view over the engine's
// parts, made for the length of one operation; its state lives in `DeviceState`. Every
// operation but `save_user(db, ...)` takes the store lock itself when it needs it (a user
// not yet cached is read from the store), so none may be called with the lock held.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "account/device_crypto.h"
#include "messenger/base/command.h"
#include "messenger/base/engine_error.h"
#include "messenger/pipelines/devices/user_cache.h"

namespace orlind::v1 {
class ClientFrame;
class Error;
class ServerFrame;
}  // namespace orlind::v1

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::devices {

// How device operations reach the service: one request and its answer, as the engine's
// `request_inner` gives them (request id, time-out, other frames handled meanwhile).
class KeyService {
 public:
  virtual ~KeyService() = default;
  virtual std::expected<v1::ServerFrame, EngineError> request(v1::ClientFrame body) = 0;
};

// What other subsystems do around a device change. Every hook may be left empty.
struct DeviceHooks {
  // Announcements, device lines and trust bookkeeping after a user's list was saved.
  std::function<std::expected<void, EngineError>(const std::string& user_id)> after_device_change;
  // The user's identity changed: save the record and report it. Empty: save the record
  // and emit peerIdentityChanged.
  std::function<std::expected<void, EngineError>(const std::string& user_id)> peer_identity_changed;
  // Queue again the user's outgoing messages sent since the time.
  std::function<std::expected<void, EngineError>(const std::string& user_id, std::int64_t since_ms)>
      queue_resend;
  // Queue the undelivered messages again once per new replacement of the user's devices.
  std::function<std::expected<void, EngineError>(const std::string& user_id)> resend_undelivered;
  // The clock corrected by the service's time; the wall clock when empty.
  std::function<std::int64_t()> corrected_now_ms;
};

// The engine's state of this subsystem; it lives as long as the engine.
struct DeviceState {
  UserCache users;
  // The service answers keys queries on this connection; true again on every connect.
  bool keys_query_available = true;
};

// The devices of a user to encrypt to: those with a session, ascending device id; on the
// account's own list this device is left out. The pointers are into the user cache and
// hold until the next device operation.
struct SendTargets {
  UserRecord* user = nullptr;
  std::vector<DeviceRecord*> devices;
};

using DeviceWaiters = std::vector<std::pair<std::string, DevicesReply>>;

inline constexpr std::int64_t kRekeyAfterMs = 600'000;      // first unanswered message this old
inline constexpr std::int64_t kRekeySpacingMs = 3'600'000;  // at most once an hour per device
inline constexpr std::uint32_t kRekeyUnanswered = 2;
inline constexpr std::int64_t kRekeyResendWindowMs = 259'200'000;  // 72 hours

class DeviceSync {
 public:
  DeviceSync(DeviceState& state, Shared& shared, account::DeviceCrypto& crypto, KeyService& service,
             const DeviceHooks& hooks);

  // The cached record of a user, loaded or made on first use.
  std::expected<UserRecord*, EngineError> user(const std::string& user_id);
  // Writes the cached record; the caller holds the store lock. Not cached: nothing written.
  std::expected<void, EngineError> save_user(store::Store& db, const std::string& user_id);
  // The same, taking the store lock.
  std::expected<void, EngineError> save_user(const std::string& user_id);
  // Drops the cached record unsaved: the next use reads what the store holds (after a
  // transaction that would have stored it rolled back).
  void forget_user(const std::string& user_id) { state_.users.evict(user_id); }
  // Marks the user's list for a fetch and saves the record.
  std::expected<void, EngineError> mark_stale(const std::string& user_id);

  // Brings the user's list up to date when due; with `ensure_sessions` also renews silent
  // devices and claims keys for devices without a usable session.
  std::expected<void, EngineError> sync_devices(const std::string& user_id, bool ensure_sessions);

  // Claims one-time keys for the listed devices (empty: all) and makes new sessions;
  // `replace_all` makes the answer the user's whole list. True when the identity changed.
  // The record is left changed in the cache, unsaved.
  std::expected<bool, EngineError> claim(const std::string& user_id,
                                         std::span<const std::uint32_t> device_ids,
                                         bool replace_all);

  // For sending: see the top of this file.
  std::expected<SendTargets, EngineError> send_targets(const std::string& user_id);

  // The loop's steps over the queued checks and the device-list requests.
  std::expected<void, EngineError> device_check_step(std::set<std::string>& checks);
  std::expected<void, EngineError> answer_device_waiters(DeviceWaiters& waiters);

  // After the service refused a send for stale device lists: marks the users it names, or
  // every recipient and the own account when it names none.
  std::expected<void, EngineError> on_stale_devices(const v1::Error& error,
                                                    std::span<const std::string> recipients);

  // Whether the Ed25519 key belongs to a device of the user, fetching the list once when
  // it is not known yet.
  std::expected<bool, EngineError> device_of(const std::string& user_id,
                                             std::span<const std::uint8_t> ed25519);
  // The same, but for the own account the signed own-device list decides.
  std::expected<bool, EngineError> device_bound(const std::string& user_id,
                                                std::span<const std::uint8_t> ed25519);
  // Whether the key was bound to the user once and left since, as far as this device saw:
  // revoked by the signed own-device list, or a device that left the user's list. Nothing
  // is fetched.
  std::expected<bool, EngineError> device_was_bound(const std::string& user_id,
                                                    std::span<const std::uint8_t> ed25519);

  // Whether another device of the own account may act as one: the device of that id and
  // Curve25519 key must be bound by the signed own-device list. Everyone is trusted while
  // that list is not in force, and on a bot account.
  std::expected<bool, EngineError> own_sender_trusted(std::uint32_t device_id,
                                                      std::span<const std::uint8_t> identity_key);

  // The 32-byte identity key the service lists for one of the account's settled devices.
  std::expected<std::optional<std::vector<std::uint8_t>>, EngineError> own_device_key(
      std::uint32_t device_id);

 private:
  bool self(const std::string& user_id) const;
  std::expected<bool, EngineError> fetch(const std::string& user_id, bool self, bool ensure,
                                         bool& handled);
  std::expected<void, EngineError> identity_changed(const std::string& user_id);
  std::expected<void, EngineError> after_change(const std::string& user_id);
  std::expected<bool, EngineError> rekey_sweep(const std::string& user_id);
  std::int64_t corrected_now() const;

  DeviceState& state_;
  Shared& shared_;
  account::DeviceCrypto& crypto_;
  KeyService& service_;
  const DeviceHooks& hooks_;
};

// The user named by a refusal text such as "missing device @bob/7".
std::optional<std::string> user_in_device_text(std::string_view message);

}  // namespace orlind::messenger::devices
