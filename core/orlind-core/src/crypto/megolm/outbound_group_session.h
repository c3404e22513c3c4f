// The sending side of a Megolm session: the ratchet, the session's Ed25519 key pair and
// the next message index.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "crypto/megolm/error.h"
#include "crypto/megolm/ratchet.h"
#include "crypto/olm/detail/pickle_json.h"
#include "crypto/olm/detail/primitives.h"

namespace orlind::crypto::megolm {

// Session sharing format: version 2, index, ratchet, public key, signature.
inline constexpr std::uint8_t kSessionKeyVersion = 2;
inline constexpr std::size_t kSessionKeyLength = 1 + 4 + Ratchet::kSize + 32 + 64;  // 229
// Session export format: the same without the signature, version 1.
inline constexpr std::uint8_t kSessionExportVersion = 1;
inline constexpr std::size_t kSessionExportLength = 1 + 4 + Ratchet::kSize + 32;  // 165

using SessionId = std::array<std::uint8_t, 32>;

class OutboundGroupSession {
 public:
  // A fresh key pair, 128 random ratchet bytes, index 0.
  static OutboundGroupSession create();

  // The session's Ed25519 public key; it never changes.
  const SessionId& session_id() const { return signing_key_.public_key(); }
  std::uint32_t message_index() const { return ratchet_.counter(); }
  const Ratchet& ratchet() const { return ratchet_; }

  // The signed session key at the current index (229 bytes, wiped on release).
  olm_detail::SecretBytes session_key() const;

  // One message at the current index; the ratchet then moves on by one.
  std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> plaintext);

  // {"ratchet":{"inner":[128],"counter":n},"signing_key":{"Normal":[32]},"config":{"version":"V1"}}
  olm_detail::Json to_pickle_json() const;
  static std::expected<OutboundGroupSession, MegolmError> from_pickle_json(const olm_detail::Json& j);

 private:
  OutboundGroupSession(Ratchet ratchet, crypto::Ed25519KeyPair key)
      : ratchet_(std::move(ratchet)), signing_key_(std::move(key)) {}

  Ratchet ratchet_;
  crypto::Ed25519KeyPair signing_key_;
};

}  // namespace orlind::crypto::megolm
