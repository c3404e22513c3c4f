// Device keys, one-time and fallback keys, outbound sessions and the account pickle.
#include <gtest/gtest.h>

#include <set>

#include "account/device_crypto.h"
#include "crypto/device_keys.h"
#include "crypto/ed25519.h"
#include "keys.pb.h"
#include "proto/device_keys.h"

namespace orlind::account {
namespace {

using crypto::bytes_of;

// The one-time key is only offered here, not marked as published, so another call with the same
// device hands out the same key. The device keys come from the call without an argument, which
// leaves the further signing key empty.
v1::DeviceBundle bundle_of(DeviceCrypto& device) {
  v1::DeviceBundle bundle;
  *bundle.mutable_device_keys() = device.device_keys();
  *bundle.mutable_one_time_key() = device.one_time_keys_for_upload(1).front();
  return bundle;
}

TEST(DeviceKeys, SignedKeysVerifyAndEveryFieldIsCovered) {
  const DeviceCrypto device = DeviceCrypto::create("@alice", 3);
  const v1::DeviceKeys keys = device.device_keys();
  EXPECT_EQ(keys.user_id(), "@alice");
  EXPECT_EQ(keys.device_id(), 3u);
  EXPECT_EQ(keys.curve25519().size(), 32u);
  EXPECT_EQ(keys.ed25519().size(), 32u);
  EXPECT_EQ(keys.signature().size(), 64u);
  EXPECT_TRUE(keys.mls_signature_key().empty());
  ASSERT_TRUE(proto::verify_device_keys(keys));
  // The further signing key is signed as given.
  ASSERT_TRUE(proto::verify_device_keys(device.device_keys("mls")));

  // Each change touches one field of a record that verified a moment ago. The byte changes flip a
  // single bit and keep the lengths at 32 and 64, so the refusal has to come from the signature
  // check and not from a size check. That is why the error names "device keys" and not a single
  // key.
  const std::vector<std::function<void(v1::DeviceKeys&)>> tamper = {
      [](v1::DeviceKeys& k) { k.set_user_id("@alicf"); },
      [](v1::DeviceKeys& k) { k.set_device_id(4); },
      [](v1::DeviceKeys& k) { (*k.mutable_curve25519())[0] ^= 1; },
      [](v1::DeviceKeys& k) { k.set_mls_signature_key("x"); },
      [](v1::DeviceKeys& k) { (*k.mutable_signature())[10] ^= 1; },
  };
  for (std::size_t i = 0; i < tamper.size(); ++i) {
    // A fresh copy for each case, so that one change cannot hide behind an earlier one.
    v1::DeviceKeys k = keys;
    tamper[i](k);
    auto r = proto::verify_device_keys(k);
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error().message, "device keys") << i;
  }
}

TEST(DeviceKeys, UnusableKeysAndSignaturesAreNamed) {
  const v1::DeviceKeys keys = DeviceCrypto::create("@a", 1).device_keys();
  struct Case {
    std::string ed25519;
    std::string signature;
    const char* named;
  };
  // The identity point (small order) is refused before any verification.
  std::string small_order(32, '\0');
  // The encoding is the y coordinate with its low byte first, so a 1 in byte 0 means y = 1.
  small_order[0] = 1;
  // One part is unusable in each row. The small-order row carries a signature of the right length,
  // so the name "ed25519" shows that the key is judged by itself. The signature rows keep the good
  // key and miss the 64 bytes from both sides, with 63 and 65.
  const std::vector<Case> cases = {
      {keys.ed25519().substr(0, 31), keys.signature(), "ed25519"},
      {small_order, keys.signature(), "ed25519"},
      {keys.ed25519(), keys.signature().substr(0, 63), "signature"},
      {keys.ed25519(), keys.signature() + "x", "signature"},
      {keys.ed25519(), "", "signature"},
  };
  for (const Case& c : cases) {
    v1::DeviceKeys k = keys;
    k.set_ed25519(c.ed25519);
    k.set_signature(c.signature);
    auto r = proto::verify_device_keys(k);
    ASSERT_FALSE(r) << c.named;
    EXPECT_EQ(r.error().message, c.named);
  }
  // The same key goes straight to the lower function with an empty message. It gives the same
  // name, so the refusal does not depend on the checks for device records.
  EXPECT_EQ(crypto::verify_ed25519(bytes_of(small_order), {}, bytes_of(keys.signature()))
                .error()
                .message,
            "ed25519");
}

TEST(OneTimeKeys, UnpublishedKeysAreOfferedAgainUntilPublished) {
  DeviceCrypto device = DeviceCrypto::create("@a", 1);
  const auto first = device.one_time_keys_for_upload(3);
  ASSERT_EQ(first.size(), 3u);
  std::set<std::string> ids;
  for (const auto& k : first) {
    EXPECT_FALSE(k.fallback());
    EXPECT_EQ(k.key_id().size(), 11u);
    // A one-time key carries no signing key of its own, so the device's ed25519 key has to be
    // given to check it.
    EXPECT_TRUE(proto::verify_one_time_key(k, device.device_keys().ed25519()));
    ids.insert(k.key_id());
  }
  EXPECT_EQ(ids.size(), 3u);

  // An upload that failed: the same keys, none generated.
  const auto again = device.one_time_keys_for_upload(5);
  // Five were asked for and three come back. While unpublished keys are waiting, the count does
  // not top them up.
  ASSERT_EQ(again.size(), 3u);
  // The order is kept as well, which lets the comparison go index by index.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(again[i].curve25519(), first[i].curve25519());

  // This ends the offering of the first three keys. It belongs after an upload that succeeded:
  // called earlier, a failed upload could no longer be repeated with the same keys.
  device.mark_keys_as_published();
  const auto next = device.one_time_keys_for_upload(2);
  ASSERT_EQ(next.size(), 2u);
  for (const auto& k : next) EXPECT_FALSE(ids.contains(k.key_id()));
}

TEST(OneTimeKeys, FallbackKeyIsSignedAsFallback) {
  DeviceCrypto device = DeviceCrypto::create("@a", 1);
  const std::string ed = device.device_keys().ed25519();
  const v1::OneTimeKey first = device.rotate_fallback_key();
  // Rotating twice in a row makes a new key each time; unlike the one-time keys, an unpublished
  // fallback key is not offered again.
  const v1::OneTimeKey second = device.rotate_fallback_key();
  EXPECT_TRUE(first.fallback());
  EXPECT_NE(first.key_id(), second.key_id());
  EXPECT_TRUE(proto::verify_one_time_key(second, ed));
  // The flag is part of what is signed: a fallback key cannot pass for a one-time key.
  v1::OneTimeKey flipped = second;
  // Key, id and signature stay as they were, so the flag alone makes the check fail.
  flipped.set_fallback(false);
  EXPECT_EQ(proto::verify_one_time_key(flipped, ed).error().message, "one-time key");
}

TEST(OutboundSession, MadeOnlyFromKeysThatVerify) {
  DeviceCrypto alice = DeviceCrypto::create("@alice", 1);
  DeviceCrypto bob = DeviceCrypto::create("@bob", 2);
  DeviceCrypto mallory = DeviceCrypto::create("@mallory", 1);
  const v1::DeviceBundle good = bundle_of(bob);
  // Both forms are tried with the same bundle. Making an outbound session needs only Bob's public
  // keys, so Alice can do it repeatedly without changing anything on Bob's device.
  ASSERT_TRUE(alice.create_outbound_session(good));
  ASSERT_TRUE(alice.create_outbound_session(good.device_keys(), good.one_time_key()));

  struct Case {
    const char* name;
    std::function<void(v1::DeviceBundle&)> change;
    const char* message;
  };
  // The texts also fix the order of the checks. Shortening the one-time key spoils its signature
  // too, yet the answer is "malformed key", so the length is looked at before the signature. Where
  // the length is right, as with one flipped bit or Mallory's key, the signature check is what
  // refuses.
  const std::vector<Case> cases = {
      {"no device keys", [](v1::DeviceBundle& b) { b.clear_device_keys(); },
       "malformed key: device keys"},
      {"no one-time key", [](v1::DeviceBundle& b) { b.clear_one_time_key(); },
       "device bundle has no one-time or fallback key"},
      {"one-time key with a bad signature",
       [](v1::DeviceBundle& b) { (*b.mutable_one_time_key()->mutable_signature())[0] ^= 1; },
       "signature check failed for one-time key"},
      {"one-time key swapped for another",
       [](v1::DeviceBundle& b) { (*b.mutable_one_time_key()->mutable_curve25519())[5] ^= 1; },
       "signature check failed for one-time key"},
      {"one-time key signed by another device",
       [&](v1::DeviceBundle& b) { *b.mutable_one_time_key() = mallory.one_time_keys_for_upload(1)[0]; },
       "signature check failed for one-time key"},
      {"one-time key of the wrong length",
       [](v1::DeviceBundle& b) { b.mutable_one_time_key()->mutable_curve25519()->pop_back(); },
       "malformed key: curve25519"},
      {"device keys with a bad signature",
       [](v1::DeviceBundle& b) { b.mutable_device_keys()->set_device_id(9); },
       "signature check failed for device keys"},
      {"identity key of the wrong length",
       [&](v1::DeviceBundle& b) {
         // Re-signed by a device whose record carries a short key.
         v1::DeviceKeys k = mallory.device_keys();
         k.mutable_curve25519()->pop_back();
         // The signing bytes are taken after the key was shortened, so this signature is valid and
         // only the length can be at fault. The one-time key in the bundle is still Bob's and
         // would not verify under Mallory's key, so the text also shows that the identity key is
         // judged first. The temporary signature lives until the string has copied its 64 bytes.
         k.set_signature(std::string(reinterpret_cast<const char*>(
                                         mallory.sign(bytes_of(proto::device_keys_signing_bytes(k))).data()),
                                     64));
         *b.mutable_device_keys() = k;
       },
       "malformed key: curve25519"},
  };
  for (const Case& c : cases) {
    v1::DeviceBundle b = good;
    c.change(b);
    auto s = alice.create_outbound_session(b);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().message(), c.message) << c.name;
  }
}

TEST(AccountPickle, RoundTripKeepsKeysAndTakesTheGivenIds) {
  DeviceCrypto device = DeviceCrypto::create("@a", 7);
  const auto otks = device.one_time_keys_for_upload(2);
  crypto::SecretBytes pickle = device.to_pickle();
  // The ids are handed in by the caller along with the pickle, and the restored device reports
  // those.
  auto back = DeviceCrypto::from_pickle("@a", 7, pickle.as_text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->user_id(), "@a");
  EXPECT_EQ(back->device_id(), 7u);
  // Comparing the whole record includes the signature. Ed25519 signs deterministically, so the
  // same key over the same fields gives the same bytes.
  EXPECT_EQ(back->device_keys().SerializeAsString(), device.device_keys().SerializeAsString());
  // Unpublished keys survive the pickle, so a failed upload is retried with them.
  const auto again = back->one_time_keys_for_upload(9);
  // Nine were asked for, but the two waiting keys come back alone, just as they would on the
  // original device.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].curve25519(), otks[0].curve25519());

  // Text that is not JSON, JSON without the fields and a pickle cut at 20 characters all end in
  // the same message, so a caller cannot tell them apart. The last view points into the pickle,
  // which has to outlive the loop.
  for (std::string_view bad : {std::string_view(""), std::string_view("{}"),
                               std::string_view("not json"), pickle.as_text().substr(0, 20)}) {
    auto r = DeviceCrypto::from_pickle("@a", 7, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "stored value failed to decrypt or decode: account");
  }
}

}  // namespace
}  // namespace orlind::account
