/*
 * Builds the signed key records that a device uploads, and opens outbound Olm sessions from the
 * records of other devices. One Olm account holds the private keys and signs each record once its
 * signed fields are filled in. Keys waiting for upload are offered again until they are marked as
 * published, so that call belongs after the upload. In the other direction, the signature on the
 * device keys is checked first, and the one-time key is then checked against the signing key found
 * in them.
 */
#include "account/device_crypto.h"

#include <algorithm>
#include <optional>

#include "crypto/device_keys.h"
#include "keys.pb.h"
#include "proto/device_keys.h"
#include "proto/key_directory.h"
#include "util/expected.h"

namespace orlind::account {
namespace {

using crypto::ByteView;
using Kind = EnvelopeError::Kind;

std::string as_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The view borrows the text, which must stay alive while the view is in use.
ByteView view_of(std::string_view s) { return crypto::bytes_of(s); }

// Signature failures are told apart from keys that cannot be used at all.
EnvelopeError from_check(const crypto::CryptoError& e) {
  return EnvelopeError::make(
      e.kind == crypto::CryptoErrorKind::BadSignature ? Kind::SignatureFailed : Kind::MalformedKey,
      e.message);
}

std::optional<crypto::olm::Curve25519PublicKey> curve_key(std::string_view bytes) {
  // The copy below writes into a fixed array without a bounds check of its own, so the length has
  // to be settled first.
  if (bytes.size() != 32) return std::nullopt;
  crypto::olm::Curve25519PublicKey key;
  std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
  return key;
}

}  // namespace

DeviceCrypto DeviceCrypto::create(std::string user_id, std::uint32_t device_id) {
  return DeviceCrypto(std::move(user_id), device_id, crypto::olm::Account::create());
}

std::expected<DeviceCrypto, store::StoreError> DeviceCrypto::from_pickle(std::string user_id,
                                                                         std::uint32_t device_id,
                                                                         std::string_view pickle) {
  auto account = crypto::olm::Account::from_pickle(pickle);
  // The reason for the failure is dropped: whatever went wrong, the caller sees a corrupt record
  // under the account's label.
  if (!account) return std::unexpected(store::StoreError::corrupt(kAccountPickleLabel));
  return DeviceCrypto(std::move(user_id), device_id, std::move(*account));
}

crypto::Ed25519Signature DeviceCrypto::sign(ByteView message) const {
  return account_.sign(message);
}

v1::DeviceKeys DeviceCrypto::device_keys(std::string_view mls_signature_key) const {
  v1::DeviceKeys keys;
  keys.set_user_id(user_id_);
  keys.set_device_id(device_id_);
  keys.set_curve25519(as_text(curve25519_key().bytes));
  keys.set_ed25519(as_text(ed25519_key().bytes));
  keys.set_mls_signature_key(std::string(mls_signature_key));
  // Must stay the last step, because the signed bytes are derived from the record as it stands; a
  // field set later would not be in them.
  keys.set_signature(as_text(sign(view_of(proto::device_keys_signing_bytes(keys)))));
  return keys;
}

v1::OneTimeKey DeviceCrypto::signed_key(const crypto::olm::OneTimeKey& key) const {
  v1::OneTimeKey out;
  out.set_key_id(proto::one_time_key_id(key.key_id));
  out.set_curve25519(as_text(key.key.bytes));
  out.set_fallback(key.fallback);
  // The fallback flag is part of what is signed, so changing it on the way breaks the signature.
  out.set_signature(
      as_text(sign(view_of(crypto::one_time_key_signing_bytes(out.curve25519(), key.fallback)))));
  return out;
}

// `n` counts only when no key is pending. With 3 unpublished keys and `n` of 50 the result is
// those 3, so a repeated upload sends the same keys; with none pending, 50 are generated.
std::vector<v1::OneTimeKey> DeviceCrypto::one_time_keys_for_upload(std::size_t n) {
  auto keys = account_.unpublished_one_time_keys();
  if (keys.empty() && n > 0) {
    account_.generate_one_time_keys(n);
    keys = account_.unpublished_one_time_keys();
  }
  std::vector<v1::OneTimeKey> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.push_back(signed_key(k));
  return out;
}

// Makes a new key on every call, even if an earlier one is still waiting for upload.
v1::OneTimeKey DeviceCrypto::rotate_fallback_key() {
  return signed_key(account_.generate_fallback_key());
}

v1::OneTimeKey DeviceCrypto::fallback_key_for_upload() {
  // A pending key is reused, so retrying an upload does not rotate the key again.
  if (auto pending = account_.unpublished_fallback_key()) return signed_key(*pending);
  return rotate_fallback_key();
}

// Changes the account, so a pickle taken before this call still holds the keys as unpublished.
void DeviceCrypto::mark_keys_as_published() { account_.mark_keys_as_published(); }

crypto::SecretBytes DeviceCrypto::to_pickle() const { return account_.to_pickle(); }

std::expected<crypto::olm::Session, EnvelopeError> DeviceCrypto::create_outbound_session(
    const v1::DeviceBundle& bundle) const {
  if (!bundle.has_device_keys()) {
    return std::unexpected(EnvelopeError::make(Kind::MalformedKey, "device keys"));
  }
  // Comes before the test for a one-time key, so a bundle with badly signed device keys is
  // reported as such even when it has no one-time key either.
  ORLIND_TRY_MAP(from_check, proto::verify_device_keys(bundle.device_keys()));
  if (!bundle.has_one_time_key()) return std::unexpected(EnvelopeError::make(Kind::NoOneTimeKey));
  return session_to(bundle.device_keys(), bundle.one_time_key());
}

std::expected<crypto::olm::Session, EnvelopeError> DeviceCrypto::create_outbound_session(
    const v1::DeviceKeys& keys, const v1::OneTimeKey& one_time_key) const {
  ORLIND_TRY_MAP(from_check, proto::verify_device_keys(keys));
  return session_to(keys, one_time_key);
}

// Expects device keys whose signature the caller has already verified, as both public overloads
// do, because their Ed25519 key is what the one-time key is checked against.
std::expected<crypto::olm::Session, EnvelopeError> DeviceCrypto::session_to(
    const v1::DeviceKeys& keys, const v1::OneTimeKey& one_time_key) const {
  const auto identity = curve_key(keys.curve25519());
  if (!identity) return std::unexpected(EnvelopeError::make(Kind::MalformedKey, "curve25519"));
  // Ties the one-time key to this device: a key signed by another device fails here, before any
  // session is made.
  ORLIND_TRY_MAP(from_check, proto::verify_one_time_key(one_time_key, keys.ed25519()));
  auto session = account_.create_outbound_session(*identity, *curve_key(one_time_key.curve25519()));
  if (!session) {
    return std::unexpected(EnvelopeError::make(Kind::SessionCreation, session.error().message));
  }
  return std::move(*session);
}

}  // namespace orlind::account
