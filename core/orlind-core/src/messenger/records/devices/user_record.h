// The engine's record of one peer account: its devices with their keys and Olm sessions,
// and the bookkeeping for refreshing the device list.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/olm/session.h"
#include "json/error.h"
#include "messenger/base/values/safety_number.h"
#include "messenger/records/devices/stored_user.h"

namespace orlind::v1 {
class DeviceBundle;
class DeviceKeys;
}  // namespace orlind::v1

namespace orlind::account {
class DeviceCrypto;
}

namespace orlind::messenger::devices {

inline constexpr std::size_t kMaxSessions = 5;
inline constexpr std::size_t kMaxInboundSeen = 64;
inline constexpr std::size_t kMaxGone = 8;
inline constexpr std::uint32_t kCurrentRekeyEpoch = 1;

struct DeviceRecord {
  std::vector<std::uint8_t> curve25519;
  std::vector<std::uint8_t> ed25519;            // empty until signed keys supply it
  std::vector<crypto::olm::Session> sessions;  // newest first, index 0 encrypts
  std::vector<std::string> inbound_seen;       // oldest first
  std::int64_t unanswered_since_ms = 0;
  std::int64_t rekeyed_at_ms = 0;
  std::uint32_t device_id = 0;
  std::uint32_t unanswered = 0;
  bool settled = false;
  bool rekey = false;
  bool announced = false;

  // Settled, announced and holding a 32-byte Ed25519 key.
  bool confirmed() const;

  // A new session goes in front; the oldest beyond five are dropped.
  void insert_session(crypto::olm::Session session);
  // Remembers an inbound session id, keeping the newest 64.
  void note_inbound(std::string session_id);
  // One more message sealed for the device that waits for an answer (never for the
  // account's own devices): the count saturates, the time is that of the first.
  void note_sent(std::int64_t now_ms);

  StoredDevice stored() const;
  static std::expected<DeviceRecord, json::Error> from_stored(const StoredDevice& stored);
  // Written straight in the stored form, sessions as their pickles; read back only through
  // StoredDevice, whose defaults are those of older records.
  static constexpr auto json_fields() { return stored_device_fields<DeviceRecord>(); }
};

struct MergeResult {
  bool known = false;
  bool displaced = false;
};

struct UserRecord {
  std::string user_id;
  std::vector<DeviceRecord> devices;  // ascending device id
  std::vector<LeftDevice> left;
  std::vector<DeviceRecord> gone;     // oldest first, at most 8
  std::int64_t refreshed_at_ms = 0;
  std::uint32_t replaced = 0;
  std::uint32_t restore_answered = 0;
  std::uint32_t resent = 0;
  std::uint32_t rekey_epoch = kCurrentRekeyEpoch;
  bool stale = false;
  bool orphaned = false;

  // A record for a user seen for the first time.
  static UserRecord fresh(std::string user_id);

  // The opened JSON of table users; order, duplicates and flags are taken as stored.
  static std::expected<UserRecord, json::Error> from_bytes(std::string_view json);
  StoredUser stored() const;
  // The compact JSON, the text json::to_json(stored()) gives, written without that copy of
  // every pickle and key; the caller wipes it after sealing.
  std::string to_json() const;
  static constexpr auto json_fields() { return stored_user_fields<UserRecord>(); }

  // The step that follows loading: the own record only takes the current epoch; a peer's
  // record from before it marks every device with a session for renewal.
  void apply_rekey_epoch(bool own_user);

  const DeviceRecord* device(std::uint32_t device_id) const;
  DeviceRecord* device(std::uint32_t device_id);
  void sort_devices();

  // Files a device under gone: one entry per device id, newest last, at most 8.
  void keep_gone_keys(DeviceRecord device);

  static bool confirmed(std::span<const DeviceRecord> devices, std::uint32_t device_id,
                        std::span<const std::uint8_t> curve25519);
  static std::vector<std::uint32_t> without_session(std::span<const DeviceRecord> devices);
  static std::vector<KeyPair> device_keys(std::span<const DeviceRecord> devices);

  // Folding in new key material; see device_merge.cpp.
  std::optional<MergeResult> merge_keys(const v1::DeviceKeys& keys, bool settle, bool quiet);
  bool replace_all(std::span<const v1::DeviceKeys> keys, std::optional<std::uint32_t> leave_out);
  bool apply_claim(std::span<const v1::DeviceBundle> bundles, bool replace,
                   const account::DeviceCrypto& crypto);
  void pin_sender(std::uint32_t device_id, std::span<const std::uint8_t> curve25519);
};

}  // namespace orlind::messenger::devices

namespace orlind::json {

// A live session goes into a record as its pickle, which is in the writer's form by
// construction. Written only: reading goes through SessionPickle.
template <>
struct Codec<crypto::olm::Session> {
  static void write(Writer& w, const crypto::olm::Session& session);
};

}  // namespace orlind::json
