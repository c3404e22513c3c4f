/*
 * Builds the byte layouts that are signed or hashed for account group keys, rotation requests and
 * sender sessions, and makes or checks the messages around them. Maker and checker share one
 * layout function, as rotation_request and verify_rotation_request do, so a change to field order,
 * width or framing stops existing signatures and hashes from matching. An AccountGroupSecret comes
 * from import or generate, and publish turns it into a signed public key. Binding serves both
 * announcement kinds with one layout, and cert_hash feeds the device kind.
 */
#include "messenger/pipelines/groups/account_keys.h"

#include "crypto/compare.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "group_keys.pb.h"
#include "keys.pb.h"
#include "labels/labels.h"
#include "messenger/pipelines/groups/epoch_keys.h"

namespace orlind::messenger::group_keys {

namespace {

std::string sign(const DeviceSigner& signer, std::string_view bytes) {
  const auto sig = signer(crypto::bytes_of(bytes));
  return {reinterpret_cast<const char*>(sig.data()), sig.size()};
}

std::string sha256_text(std::string_view bytes) {
  const auto d = crypto::sha256(crypto::bytes_of(bytes));
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

}  // namespace

// The two variable-length fields carry a length prefix and the serial takes a fixed four bytes, so
// the end of one field cannot be read as the start of the next.
std::string agk_signing_bytes(std::string_view user_id, std::uint32_t serial,
                              std::string_view x25519_public) {
  std::string out(labels::account_group_key_label);
  put_framed(out, user_id);
  put_u32(out, serial);
  put_framed(out, x25519_public);
  return out;
}

Result<AccountGroupSecret> AccountGroupSecret::import(std::string_view stored,
                                                      std::uint32_t serial) {
  auto key = crypto::Key32::from(crypto::bytes_of(stored));
  // The test for a missing key must come first, since view() needs a key. An all-zero share is
  // refused with the same Malformed error as bytes that do not make a Key32.
  if (!key || crypto::is_all_zero(key->view())) return std::unexpected(malformed("own key share"));
  AccountGroupSecret s;
  s.secret_ = std::move(*key);
  s.serial_ = serial;
  return s;
}

AccountGroupSecret AccountGroupSecret::generate(std::uint32_t serial) {
  AccountGroupSecret s;
  s.secret_ = crypto::random_key<32>();
  s.serial_ = serial;
  return s;
}

v1::AccountGroupKey AccountGroupSecret::publish(std::string_view user_id, std::uint32_t device_id,
                                                const DeviceSigner& signer,
                                                std::string_view device_ed25519) const {
  v1::AccountGroupKey out;
  out.set_user_id(std::string(user_id));
  out.set_serial(serial_);
  out.set_x25519(x25519_public(secret()));
  out.set_signer_device_id(device_id);
  out.set_signer_ed25519(std::string(device_ed25519));
  // The public key is read back from the message, so the signature covers the very bytes that are
  // sent, together with the user id and the serial. The signer's device id and Ed25519 key are not
  // part of the signed bytes.
  out.set_signature(sign(signer, agk_signing_bytes(user_id, serial_, out.x25519())));
  return out;
}

std::optional<std::pair<crypto::Key32, std::uint32_t>> AccountGroupSecret::share_if_bound(
    std::string_view device_key, std::string_view bound_key) const {
  if (device_key.size() != bound_key.size() || device_key != bound_key) return std::nullopt;
  // The pair holds a copy of the secret, so this object keeps its own and can share again.
  return std::pair{crypto::Key32(secret_), serial_};
}

std::string rotation_signing_bytes(std::string_view group_id, std::uint32_t serial,
                                   std::string_view user_id, std::int64_t at_ms) {
  std::string out(labels::group_rotate_label);
  put_framed(out, group_id);
  put_u32(out, serial);
  put_framed(out, user_id);
  // The cast keeps the bits of a negative time: -1 is written as eight 0xFF bytes.
  put_u64(out, static_cast<std::uint64_t>(at_ms));
  return out;
}

v1::GroupRotationRequest rotation_request(std::string_view group_id, std::uint32_t new_serial,
                                          std::string_view user_id, std::int64_t at_ms,
                                          std::string_view device_ed25519,
                                          const DeviceSigner& signer) {
  v1::GroupRotationRequest r;
  r.set_group_id(std::string(group_id));
  r.set_user_id(std::string(user_id));
  r.set_new_agk_serial(new_serial);
  r.set_at_ms(at_ms);
  r.set_device_ed25519(std::string(device_ed25519));
  r.set_signature(sign(signer, rotation_signing_bytes(group_id, new_serial, user_id, at_ms)));
  return r;
}

Result<std::uint32_t> verify_rotation_request(const v1::GroupRotationRequest& r,
                                              std::string_view expected_user_id,
                                              std::int64_t now_ms, bool device_trusted) {
  // Lengths are checked before anything else, so the signature check further down gets a 32-byte
  // key and a 64-byte signature.
  if (r.group_id().size() != 16 || r.device_ed25519().size() != 32 || r.signature().size() != 64)
    return std::unexpected(malformed("rotation request"));
  if (r.user_id() != expected_user_id)
    return std::unexpected(key_error(GroupKeyError::Kind::StaleRotationRequest));
  // The distance in unsigned arithmetic: no overflow for times at the ends of the range.
  const auto a = static_cast<std::uint64_t>(r.at_ms());
  const auto b = static_cast<std::uint64_t>(now_ms);
  // The larger time is the one subtracted from, so a request may lie in the past or the future.
  // With now_ms at 100,000,000, an at_ms of 13,600,000 is exactly 86,400,000 away and passes;
  // 13,599,999 is stale.
  const std::uint64_t distance = r.at_ms() >= now_ms ? a - b : b - a;
  if (distance > static_cast<std::uint64_t>(kRotationWindowMs))
    return std::unexpected(key_error(GroupKeyError::Kind::StaleRotationRequest));
  if (!verify_sig(r.device_ed25519(),
                  rotation_signing_bytes(r.group_id(), r.new_agk_serial(), r.user_id(), r.at_ms()),
                  r.signature()))
    return std::unexpected(key_error(GroupKeyError::Kind::AgkBadSignature));
  // The signature proves only that the holder of device_ed25519 signed, so device_trusted must be
  // the caller's answer for that same key. It is tested last, so AgkUntrustedSigner means the
  // signature itself was good.
  if (!device_trusted) return std::unexpected(key_error(GroupKeyError::Kind::AgkUntrustedSigner));
  return r.new_agk_serial();
}

// The hash takes in the certificate's signature too, so two certificates with equal contents but
// different signatures hash differently. The flags are one byte each, 1 or 0.
std::string cert_hash(const v1::GroupCert& c) {
  std::string in(labels::group_cert_hash_label);
  put_framed(in, c.group_id());
  put_framed(in, c.user_id());
  in.push_back(c.admin() ? 1 : 0);
  in.push_back(c.visible() ? 1 : 0);
  put_u64(in, c.epoch_from());
  put_u64(in, c.epoch_to());
  put_u64(in, c.state_version());
  put_u64(in, static_cast<std::uint64_t>(c.issued_ms()));
  put_framed(in, c.issuer_ed25519());
  put_framed(in, c.signature());
  return sha256_text(in);
}

// The kind byte follows the label directly, which keeps a device binding from equalling a channel
// one. An unset string is still written, as a zero length of four bytes, so later fields keep
// their place.
std::string Binding::bytes() const {
  std::string out(labels::group_sender_key_label);
  out.push_back(static_cast<char>(kind));
  put_framed(out, group_id);
  put_u64(out, epoch);
  put_framed(out, session_id);
  put_framed(out, megolm_signing_key);
  put_framed(out, sender_user_id);
  put_u32(out, sender_device_id);
  put_framed(out, device_ed25519);
  put_framed(out, cert_hash);
  put_u64(out, state_version);
  return out;
}

std::string device_binding(const v1::GroupSenderKey& a) {
  Binding b;
  b.kind = 0;
  b.group_id = a.group_id();
  b.epoch = a.epoch();
  b.session_id = a.session_id();
  b.megolm_signing_key = a.megolm_signing_key();
  b.sender_user_id = a.sender_user_id();
  b.sender_device_id = a.sender_device_id();
  b.device_ed25519 = a.device_ed25519();
  // Without a certificate the field stays empty and adds four zero bytes; with one it adds a
  // length of 32 and the hash.
  if (a.has_cert()) b.cert_hash = cert_hash(a.cert());
  b.state_version = a.state_version();
  return b.bytes();
}

// The sender's user id, device id, device key and certificate hash stay at their defaults here, so
// these bytes do not cover them. The admin seal is added as a hash, which keeps the last field at
// 36 bytes whatever the seal's size, even when it is empty.
std::string csk_signed_bytes(const v1::GroupSenderKey& a) {
  Binding b;
  b.kind = 1;
  b.group_id = a.group_id();
  b.epoch = a.epoch();
  b.session_id = a.session_id();
  b.megolm_signing_key = a.megolm_signing_key();
  b.state_version = a.state_version();
  std::string out = b.bytes();
  put_framed(out, sha256_text(a.admin_seal()));
  return out;
}

}  // namespace orlind::messenger::group_keys
