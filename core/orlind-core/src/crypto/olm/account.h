// An Olm account: the device's identity key pairs, its one-time keys and its fallback
// key, and the making of sessions from them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/olm/detail/pickle_json.h"
#include "crypto/olm/detail/primitives.h"
#include "crypto/olm/error.h"
#include "crypto/olm/keys.h"
#include "crypto/olm/session.h"

namespace orlind::crypto::olm {

// A public one-time or fallback key with its identifier.
struct OneTimeKey {
  std::uint32_t key_id = 0;
  Curve25519PublicKey key;
  bool fallback = false;
  // The identifier as text: unpadded base64 of the four big-endian bytes.
  std::string key_id_text() const;
  bool operator==(const OneTimeKey&) const = default;
};

class Account {
 public:
  // Held one-time keys; generating more drops the oldest.
  static constexpr std::size_t kMaxOneTimeKeys = 100;

  static Account create();

  const Curve25519PublicKey& curve25519_key() const { return identity_.public_key(); }
  const Ed25519PublicKey& ed25519_key() const { return ed25519_public_; }
  Ed25519Signature sign(std::span<const std::uint8_t> message) const;

  // Adds n new one-time keys (at most kMaxOneTimeKeys are kept).
  void generate_one_time_keys(std::size_t n);
  std::vector<OneTimeKey> one_time_keys() const;              // every key held
  std::vector<OneTimeKey> unpublished_one_time_keys() const;  // not yet marked published

  // Makes a new fallback key with the next identifier; the current one is kept as the
  // previous key so that sessions started from it still open, until forgotten.
  OneTimeKey generate_fallback_key();
  std::optional<OneTimeKey> fallback_key() const;
  std::optional<OneTimeKey> unpublished_fallback_key() const;
  bool forget_old_fallback_key();

  // Marks every one-time key and the fallback key as published.
  void mark_keys_as_published();

  std::expected<Session, OlmError> create_outbound_session(
      const Curve25519PublicKey& their_identity_key,
      const Curve25519PublicKey& their_one_time_key) const;

  struct Inbound {
    Session session;
    SecretBytes plaintext;
  };
  // Makes the session a pre-key message starts and decrypts the message with it. The
  // one-time key it used is removed only when that works (a fallback key stays). The
  // message must come from `their_identity_key`.
  std::expected<Inbound, OlmError> create_inbound_session(
      const Curve25519PublicKey& their_identity_key, std::span<const std::uint8_t> pre_key_message);
  // The same for a pre-key message the caller has decoded already.
  std::expected<Inbound, OlmError> create_inbound_session(
      const Curve25519PublicKey& their_identity_key, const PreKeyMessage& pre_key_message);

  // The account as JSON text (a buffer the caller lets wipe itself), and back.
  olm_detail::Json to_pickle_json() const;
  SecretBytes to_pickle() const;
  static std::expected<Account, OlmError> from_pickle_json(const olm_detail::Json& value);
  static std::expected<Account, OlmError> from_pickle(std::string_view text);

 private:
  struct HeldKey {
    std::uint32_t key_id;
    Curve25519KeyPair pair;
    bool published;
  };

  Account(crypto::Ed25519KeyPair ed25519, Curve25519KeyPair identity)
      : ed25519_(std::move(ed25519)), identity_(std::move(identity)) {
    ed25519_public_.bytes = ed25519_.public_key();
  }

  crypto::Ed25519KeyPair ed25519_;
  Ed25519PublicKey ed25519_public_;
  Curve25519KeyPair identity_;
  std::vector<HeldKey> one_time_keys_;  // oldest first
  std::uint32_t next_key_id_ = 1;
  std::optional<HeldKey> fallback_;
  std::optional<HeldKey> previous_fallback_;
};

}  // namespace orlind::crypto::olm
