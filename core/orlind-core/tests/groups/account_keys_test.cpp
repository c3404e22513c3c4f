/*
 * Checks the account group secret, rotation requests, certificate hashes and the byte strings that
 * signatures cover. Freshly generated Ed25519 device keys do the signing, and the tests then alter
 * one input at a time and see whether the verdict, the hash or the signed bytes change. Lengths
 * are compared with fixed numbers, so a change of layout is caught even when signing and verifying
 * still agree with each other.
 */
#include "messenger/pipelines/groups/account_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "crypto/ed25519.h"
#include "group_keys.pb.h"
#include "keys.pb.h"
#include "messenger/pipelines/groups/epoch_keys.h"

namespace orlind::messenger::group_keys {
namespace {

// The signer captures this object by pointer, so a DeviceKey must outlive every signer taken from
// it.
struct DeviceKey {
  crypto::Ed25519KeyPair pair = crypto::Ed25519KeyPair::generate();
  std::string key() const { return {pair.public_key().begin(), pair.public_key().end()}; }
  DeviceSigner signer() const {
    return [this](crypto::ByteView m) { return pair.sign(m); };
  }
};

TEST(AccountGroupKeys, PublishImportShare) {
  const DeviceKey device;
  const auto secret = AccountGroupSecret::generate(1);
  const auto published = secret.publish("alice", 3, device.signer(), device.key());
  EXPECT_EQ(published.x25519(), x25519_public(secret.secret()));
  EXPECT_EQ(published.signer_device_id(), 3u);
  const auto bytes1 = agk_signing_bytes("alice", 1, published.x25519());
  // The user id adds its own 5 bytes and the other fields take 71 whatever their values.
  EXPECT_EQ(bytes1.size(), 71u + 5u);
  EXPECT_TRUE(verify_sig(device.key(), bytes1, published.signature()));
  // The serial is signed: the same signature does not cover serial 2.
  const auto bytes2 = agk_signing_bytes("alice", 2, published.x25519());
  EXPECT_FALSE(verify_sig(device.key(), bytes2, published.signature()));
  int differing = 0;
  // Each comparison adds 0 or 1. Serials 1 and 2 differ in one byte of a fixed-width number, so
  // exactly one position may differ; more would mean the serial affects other parts of the layout.
  for (std::size_t i = 0; i < bytes1.size(); ++i) differing += bytes1[i] != bytes2[i];
  EXPECT_EQ(differing, 1);

  for (const std::string& stored :
       {std::string(32, '\0'), std::string(31, 'x'), std::string(33, 'x')})
    EXPECT_EQ(AccountGroupSecret::import(stored, 1).error(), malformed("own key share"));
  // The serial comes from the caller and is not derived from the secret: a secret generated as
  // serial 1 is imported here as 4.
  auto imported = AccountGroupSecret::import(secret.secret(), 4);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->serial(), 4u);

  // The secret is handed out only when the two keys are equal, so another device's key yields
  // nothing.
  EXPECT_FALSE(secret.share_if_bound(device.key(), DeviceKey{}.key()));
  auto shared = secret.share_if_bound(device.key(), device.key());
  ASSERT_TRUE(shared);
  EXPECT_EQ(text_of(shared->first), secret.secret());
  EXPECT_EQ(shared->second, 1u);
}

TEST(AccountGroupKeys, RotationRequests) {
  const DeviceKey device;
  const std::string group(16, 'G');
  // A fixed time keeps the window edges exact and the test independent of the clock.
  const std::int64_t now = 1'700'000'000'000;
  using K = GroupKeyError::Kind;
  struct Case {
    const char* what;
    // Applied after the request is signed, so an edited field no longer matches the signature.
    std::function<void(v1::GroupRotationRequest&)> edit;
    std::int64_t at_ms;
    bool trusted;
    std::string expected;  // "ok" or the error
  };
  auto kind = [](K k) { return GroupKeyError{k, {}}.display(); };
  // The window includes both ends, and one millisecond more is stale. The cases also fix the order
  // of checks: a changed user id is reported as stale although it breaks the signature too, and a
  // bad signature is reported ahead of an untrusted signer. With the smallest 64-bit time, now
  // minus that time does not fit in 64 bits, so the age check must not rely on a plain
  // subtraction.
  const Case cases[] = {
      {"fresh", [](auto&) {}, now, true, "ok"},
      {"a day early", [](auto&) {}, now - kRotationWindowMs, true, "ok"},
      {"a day late", [](auto&) {}, now + kRotationWindowMs, true, "ok"},
      {"a day and a ms early", [](auto&) {}, now - kRotationWindowMs - 1, true,
       kind(K::StaleRotationRequest)},
      {"a day and a ms late", [](auto&) {}, now + kRotationWindowMs + 1, true,
       kind(K::StaleRotationRequest)},
      {"far past", [](auto&) {}, std::numeric_limits<std::int64_t>::min(), true,
       kind(K::StaleRotationRequest)},
      {"another user", [](auto& r) { r.set_user_id("mallory"); }, now, true,
       kind(K::StaleRotationRequest)},
      {"untrusted", [](auto&) {}, now, false, kind(K::AgkUntrustedSigner)},
      {"bad signature, untrusted", [](auto& r) { r.mutable_signature()->at(0) ^= 1; }, now, false,
       kind(K::AgkBadSignature)},
      {"serial changed", [](auto& r) { r.set_new_agk_serial(8); }, now, true,
       kind(K::AgkBadSignature)},
      {"short group id", [](auto& r) { r.set_group_id("G"); }, now, true,
       "Malformed(\"rotation request\")"},
      {"short key", [](auto& r) { r.set_device_ed25519("k"); }, now, true,
       "Malformed(\"rotation request\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = rotation_request(group, 7, "alice", c.at_ms, device.key(), device.signer());
    c.edit(r);
    auto v = verify_rotation_request(r, "alice", now, c.trusted);
    EXPECT_EQ(v ? "ok" : v.error().display(), c.expected);
    if (v) {
      // On success the caller gets the new serial from the request, here 7.
      EXPECT_EQ(*v, 7u);
    }
  }
  EXPECT_EQ(rotation_signing_bytes(group, 7, "alice", now).size(), 58u + 5u);
}

TEST(AccountGroupKeys, CertHashAndBindings) {
  v1::GroupCert cert;
  cert.set_group_id(std::string(16, 'G'));
  cert.set_user_id("u");
  cert.set_epoch_to(3);
  cert.set_state_version(1);
  cert.set_issuer_ed25519(std::string(32, 'i'));
  cert.set_signature(std::string(64, 's'));
  const auto base = cert_hash(cert);
  EXPECT_EQ(base.size(), 32u);
  // Each edit touches one field, and several move it from its unset default to a real value, so a
  // field left out of the hash shows up. The signature counts as well: equal contents under
  // different signatures hash differently.
  const std::function<void(v1::GroupCert&)> edits[] = {
      [](auto& c) { c.set_group_id(std::string(16, 'H')); },
      [](auto& c) { c.set_user_id("v"); },
      [](auto& c) { c.set_admin(true); },
      [](auto& c) { c.set_visible(true); },
      [](auto& c) { c.set_epoch_from(1); },
      [](auto& c) { c.set_epoch_to(4); },
      [](auto& c) { c.set_state_version(2); },
      [](auto& c) { c.set_issued_ms(1); },
      [](auto& c) { c.set_issuer_ed25519(std::string(32, 'j')); },
      [](auto& c) { c.mutable_signature()->back() ^= 1; },
  };
  for (std::size_t i = 0; i < std::size(edits); ++i) {
    // Starts from a new copy each time, so one edit cannot hide behind an earlier one.
    auto c = cert;
    edits[i](c);
    EXPECT_NE(cert_hash(c), base) << i;
  }

  v1::GroupSenderKey a;
  a.set_group_id(std::string(16, 'G'));
  a.set_epoch(2);
  a.set_session_id("sid");
  a.set_megolm_signing_key(std::string(32, 'm'));
  a.set_sender_user_id("u");
  a.set_sender_device_id(9);
  a.set_device_ed25519(std::string(32, 'd'));
  a.set_state_version(5);
  const auto no_cert = device_binding(a);
  // The certificate hash field sits before the 8-byte state version: empty, it is 00 00 00 00.
  EXPECT_EQ(no_cert.substr(no_cert.size() - 12, 4), std::string(4, '\0'));
  *a.mutable_cert() = cert;
  // The length field is there with or without a certificate, so adding one grows the binding by
  // just the 32-byte hash.
  EXPECT_EQ(device_binding(a).size(), no_cert.size() + 32);
  EXPECT_NE(csk_signed_bytes(a).substr(0, 27), device_binding(a).substr(0, 27));  // kind byte
  const auto csk = csk_signed_bytes(a);
  a.set_admin_seal("seal");
  EXPECT_NE(csk_signed_bytes(a), csk);
  // The seal shows only in the last 32 bytes, and everything before them stays as it was.
  EXPECT_EQ(csk_signed_bytes(a).substr(0, csk.size() - 32), csk.substr(0, csk.size() - 32));
}

}  // namespace
}  // namespace orlind::messenger::group_keys
