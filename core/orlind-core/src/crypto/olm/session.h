// An Olm session: the double ratchet between two devices. It encrypts into pre-key
// messages until it has received a message from the other side, then into normal
// messages. A decryption that fails leaves the session exactly as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "crypto/olm/detail/pickle_json.h"
#include "crypto/olm/detail/primitives.h"
#include "crypto/olm/error.h"
#include "crypto/olm/keys.h"
#include "crypto/olm/message.h"

namespace orlind::crypto::olm {

using olm_detail::SecretBytes;
using olm_detail::SecretKey32;

// Limits on what a session keeps for late messages.
inline constexpr std::size_t kMaxReceivingChains = 5;
inline constexpr std::size_t kMaxSkippedMessageKeys = 40;
inline constexpr std::uint64_t kMaxMessageGap = 2000;

// How many ratchet turns led to a chain; unknown for state carried over from elsewhere.
struct RatchetCount {
  std::optional<std::uint64_t> known;
  bool operator==(const RatchetCount&) const = default;
  RatchetCount next() const { return known ? RatchetCount{*known + 1} : RatchetCount{}; }
};

struct ChainKey {
  SecretKey32 key;
  std::uint64_t index = 0;
};

struct SkippedMessageKey {
  SecretKey32 key;
  std::uint64_t index = 0;
};

struct ReceivingChain {
  Curve25519PublicKey ratchet_key;
  ChainKey chain;
  std::vector<SkippedMessageKey> skipped;  // oldest first
  RatchetCount ratchet_count;
};

// Waiting for our next message: the root key and the other side's latest ratchet key.
struct InactiveRatchet {
  SecretKey32 root_key;
  Curve25519PublicKey remote_ratchet_key;
  RatchetCount ratchet_count;
};

// Sending on a chain made from our own ratchet key.
struct ActiveRatchet {
  std::optional<Curve25519PublicKey> parent_ratchet_key;
  RatchetCount ratchet_count;
  SecretKey32 root_key;
  Curve25519KeyPair ratchet_key;
  ChainKey chain;
};

class Session {
 public:
  // The initiator's side, from the responder's identity key and claimed one-time key.
  static std::expected<Session, OlmError> outbound(const Curve25519KeyPair& our_identity,
                                                   const Curve25519PublicKey& their_identity,
                                                   const Curve25519PublicKey& their_one_time_key);

  // The responder's side, from a decoded pre-key message and the one-time key it names.
  // Does not decrypt; `Account::create_inbound_session` does both.
  static std::expected<Session, OlmError> inbound(const Curve25519KeyPair& our_identity,
                                                  const Curve25519KeyPair& our_one_time_key,
                                                  const PreKeyMessage& message);

  std::string session_id() const { return keys_.session_id(); }
  const SessionKeys& session_keys() const { return keys_; }
  bool has_received_message() const { return !receiving_.empty(); }

  // Whether a pre-key message was made for this session (same three keys).
  bool matches(const PreKeyMessage& message) const { return message.keys == keys_; }
  // True when both are copies of one state that was pickled (written or read) and has not
  // changed since: they share the kept pickle. False says nothing either way.
  bool same_state(const Session& other) const { return pickle_ && pickle_ == other.pickle_; }

  OlmMessage encrypt(std::span<const std::uint8_t> plaintext);
  std::expected<SecretBytes, OlmError> decrypt(const OlmMessage& message);
  std::expected<SecretBytes, OlmError> decrypt(MessageType type, std::span<const std::uint8_t> bytes);
  // A pre-key message the caller has decoded already.
  std::expected<SecretBytes, OlmError> decrypt(const PreKeyMessage& message);

  // The session as the stored JSON document (keys in their fixed order), and back. The
  // pickle of a session that has not changed since it was last written or read is the same
  // text, kept rather than encoded again.
  olm_detail::Json to_pickle_json() const;
  SecretBytes to_pickle() const;
  static std::expected<Session, OlmError> from_pickle_json(const olm_detail::Json& value);
  static std::expected<Session, OlmError> from_pickle(std::string_view text);

  // Read access for tests and diagnostics.
  const std::vector<ReceivingChain>& receiving_chains() const { return receiving_; }
  bool sending_active() const { return std::holds_alternative<ActiveRatchet>(sending_); }

 private:
  Session() = default;
  std::expected<SecretBytes, OlmError> decrypt_normal(std::span<const std::uint8_t> bytes);

  SessionKeys keys_;
  std::variant<InactiveRatchet, ActiveRatchet> sending_;
  std::vector<ReceivingChain> receiving_;  // oldest first
  // The pickle of the state above; dropped by every call that may change it.
  mutable std::shared_ptr<const SecretBytes> pickle_;
};

}  // namespace orlind::crypto::olm
