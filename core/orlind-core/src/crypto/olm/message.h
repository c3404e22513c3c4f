// Olm message framing: normal messages (version byte, ratchet key, chain index,
// ciphertext, 8-byte truncated MAC) and pre-key messages (the session's keys around a
// normal message).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "crypto/olm/error.h"
#include "crypto/olm/keys.h"

namespace orlind::crypto::olm {

inline constexpr std::uint8_t kMessageVersion = 3;
inline constexpr std::size_t kMacLength = 8;

// The kinds an envelope carries: 1 pre-key, 2 normal.
enum class MessageType : std::uint32_t { PreKey = 1, Normal = 2 };

struct OlmMessage {
  MessageType type;
  std::vector<std::uint8_t> bytes;
};

struct NormalMessage {
  Curve25519PublicKey ratchet_key;
  std::uint64_t chain_index = 0;
  std::vector<std::uint8_t> ciphertext;
  std::array<std::uint8_t, kMacLength> mac{};
  std::vector<std::uint8_t> authenticated;  // every byte the MAC covers

  static std::expected<NormalMessage, OlmError> decode(std::span<const std::uint8_t> bytes);
  // The message without its MAC: the caller computes the MAC over these bytes and appends it.
  static std::vector<std::uint8_t> encode_unauthenticated(const Curve25519PublicKey& ratchet_key,
                                                          std::uint64_t chain_index,
                                                          std::span<const std::uint8_t> ciphertext);
};

// The three keys that make a session: the initiator's identity and base keys and the
// responder's one-time (or fallback) key.
struct SessionKeys {
  Curve25519PublicKey identity_key;
  Curve25519PublicKey base_key;
  Curve25519PublicKey one_time_key;
  bool operator==(const SessionKeys&) const = default;

  // The session id: unpadded base64 of SHA-256 over the three keys in this order.
  std::string session_id() const;
};

struct PreKeyMessage {
  SessionKeys keys;
  std::vector<std::uint8_t> message;  // the enclosed normal message, encoded

  static std::expected<PreKeyMessage, OlmError> decode(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> encode() const;
};

// The session id a pre-key message belongs to, without creating anything.
std::expected<std::string, OlmError> pre_key_session_id(std::span<const std::uint8_t> bytes);

}  // namespace orlind::crypto::olm
