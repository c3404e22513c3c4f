// The receiving side of a Megolm session, made from a signed session key (its signing
// key is then verified) or from an export (not verified). It decrypts any message at or
// after its first known index; refusing replays is the caller's task (ReplayWindow).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "crypto/megolm/error.h"
#include "crypto/megolm/outbound_group_session.h"
#include "crypto/megolm/ratchet.h"
#include "crypto/olm/detail/pickle_json.h"
#include "crypto/olm/detail/primitives.h"

namespace orlind::crypto::megolm {

struct GroupDecrypted {
  olm_detail::SecretBytes plaintext;
  std::uint32_t message_index = 0;
};

class InboundGroupSession {
 public:
  static constexpr std::uint32_t kWaypointStep = 16;
  static constexpr std::size_t kWaypoints = 128;

  // From the 229-byte session sharing format; its signature must verify (strictly).
  static std::expected<InboundGroupSession, MegolmError> from_session_key(
      std::span<const std::uint8_t> session_key);
  // From the 165-byte session export format.
  static std::expected<InboundGroupSession, MegolmError> import(std::span<const std::uint8_t> exported);

  const SessionId& session_id() const { return signing_key_; }
  std::uint32_t first_known_index() const { return initial_.counter(); }
  bool signing_key_verified() const { return verified_; }

  // Checks the signature, then the MAC, then decrypts. A failure changes nothing.
  std::expected<GroupDecrypted, MegolmError> decrypt(std::span<const std::uint8_t> message);

  // The session export format at `index` (not below the first known index).
  std::expected<olm_detail::SecretBytes, MegolmError> export_at(std::uint32_t index) const;

  // {"initial_ratchet":{"inner":[128],"counter":n},"signing_key":[32],
  //  "signing_key_verified":b,"config":{"version":"V1"}}; a missing "config" reads as V1.
  olm_detail::Json to_pickle_json() const;
  static std::expected<InboundGroupSession, MegolmError> from_pickle_json(const olm_detail::Json& j);

 private:
  InboundGroupSession(Ratchet ratchet, const SessionId& key, bool verified)
      : initial_(ratchet), latest_(std::move(ratchet)), signing_key_(key), verified_(verified) {}

  // The known ratchet closest below `index` (which is not below the first known index).
  const Ratchet& nearest(std::uint32_t index) const;
  // Moves `r` to `index`, keeping a copy at each waypoint it passes on a short walk.
  static void walk(Ratchet& r, std::uint32_t index, std::vector<Ratchet>& passed);

  Ratchet initial_;
  Ratchet latest_;  // a cache: the furthest ratchet reached, so later messages cost less
  // Caches too, in memory only (the pickle keeps the initial ratchet): ratchets at every
  // kWaypointStep-th index passed, so a message older than the latest one starts close
  // below its index instead of at the initial ratchet; the lowest go first past the cap.
  std::map<std::uint32_t, Ratchet> waypoints_;
  // The signing key, checked once at the first decryption instead of for every message.
  std::optional<crypto::Ed25519VerifyKey> verify_key_;
  SessionId signing_key_;
  bool verified_;
};

}  // namespace orlind::crypto::megolm
