// This device's Olm account with its user id and device number: its signed device keys,
// its one-time and fallback keys for the key directory, and sessions to other devices.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "account/envelope_error.h"
#include "crypto/bytes.h"
#include "crypto/olm/account.h"
#include "crypto/olm/session.h"
#include "crypto/secret_bytes.h"
#include "keys.pb.h"
#include "store/store_error.h"

namespace orlind::account {

// The label under which a pickle that does not decode is reported.
inline constexpr std::string_view kAccountPickleLabel = "account";

class DeviceCrypto {
 public:
  // A fresh Olm account.
  static DeviceCrypto create(std::string user_id, std::uint32_t device_id);
  // The account from its pickle (JSON text); the ids are the caller's, not the pickle's.
  static std::expected<DeviceCrypto, store::StoreError> from_pickle(std::string user_id,
                                                                    std::uint32_t device_id,
                                                                    std::string_view pickle);

  const std::string& user_id() const { return user_id_; }
  std::uint32_t device_id() const { return device_id_; }
  const crypto::olm::Ed25519PublicKey& ed25519_key() const { return account_.ed25519_key(); }
  const crypto::olm::Curve25519PublicKey& curve25519_key() const {
    return account_.curve25519_key();
  }

  // Signs with the identity key; cannot fail.
  crypto::Ed25519Signature sign(crypto::ByteView message) const;

  // The self-signed device keys; `mls_signature_key` is sent and signed as given (empty here).
  v1::DeviceKeys device_keys(std::string_view mls_signature_key = {}) const;

  // Every unpublished one-time key, signed, oldest first. Only when none is left unpublished
  // are `n` new ones made, so the keys of an upload that failed are offered again.
  std::vector<v1::OneTimeKey> one_time_keys_for_upload(std::size_t n);

  // A new fallback key with the next key id, signed.
  v1::OneTimeKey rotate_fallback_key();

  // The fallback key to upload, signed: the one made for an upload that failed, or else a
  // new one. Making another each time would push the key the service still hands out
  // (the one before the failed upload) out of the account.
  v1::OneTimeKey fallback_key_for_upload();

  // After a successful upload: no one-time key is unpublished any more and the fallback key
  // is flagged published.
  void mark_keys_as_published();

  // The account pickle as JSON text; the buffer wipes itself when dropped.
  crypto::SecretBytes to_pickle() const;

  // A session to the bundle's device. Its device keys must verify, and its one-time (or
  // fallback) key must be signed by the device's Ed25519 key.
  std::expected<crypto::olm::Session, EnvelopeError> create_outbound_session(
      const v1::DeviceBundle& bundle) const;
  std::expected<crypto::olm::Session, EnvelopeError> create_outbound_session(
      const v1::DeviceKeys& keys, const v1::OneTimeKey& one_time_key) const;

  // For inbound sessions, which use up one-time keys.
  crypto::olm::Account& olm_account() { return account_; }
  const crypto::olm::Account& olm_account() const { return account_; }

 private:
  DeviceCrypto(std::string user_id, std::uint32_t device_id, crypto::olm::Account account)
      : user_id_(std::move(user_id)), device_id_(device_id), account_(std::move(account)) {}

  v1::OneTimeKey signed_key(const crypto::olm::OneTimeKey& key) const;
  // The session once the device keys are known to verify.
  std::expected<crypto::olm::Session, EnvelopeError> session_to(
      const v1::DeviceKeys& keys, const v1::OneTimeKey& one_time_key) const;

  std::string user_id_;
  std::uint32_t device_id_ = 0;
  crypto::olm::Account account_;
};

}  // namespace orlind::account
