#include "proto/envelopes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>

#include "envelopes.pb.h"
#include "linking.pb.h"

namespace orlind::proto {
namespace {

// Computed with OpenSSL from the layout, independently of the code under test.
EnvelopeId expected_id(std::string_view salt, std::string_view user, std::uint32_t device) {
  std::string in = "orlind/envelope-id/v1";
  in += salt;
  for (int s = 24; s >= 0; s -= 8) in.push_back(static_cast<char>((user.size() >> s) & 0xFF));
  in += user;
  for (int s = 24; s >= 0; s -= 8) in.push_back(static_cast<char>((device >> s) & 0xFF));
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(in.data(), in.size(), d, &n, EVP_sha256(), nullptr);
  EnvelopeId id;
  std::copy_n(d, 16, id.begin());
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x80);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

TEST(EnvelopeId, StablePerItemAndDevice) {
  const std::string salt(16, '\x5a');
  EXPECT_EQ(derive_envelope_id(salt, "bob", 1), expected_id(salt, "bob", 1));
  EXPECT_EQ(derive_envelope_id(salt, "bob", 1), derive_envelope_id(salt, "bob", 1));
  EXPECT_NE(derive_envelope_id(salt, "bob", 1), derive_envelope_id(salt, "bob", 2));
  EXPECT_NE(derive_envelope_id(salt, "bob", 1), derive_envelope_id(std::string(16, 'x'), "bob", 1));
  // the length prefix keeps "ab"+"c" apart from "a"+"bc"
  EXPECT_NE(derive_envelope_id("ab", "c", 1), derive_envelope_id("a", "bc", 1));
}

TEST(EnvelopeId, VersionAndVariantBitsAlwaysSet) {
  for (std::uint32_t d = 0; d < 200; ++d) {
    const EnvelopeId id = derive_envelope_id("salt", "user", d);
    EXPECT_EQ(id[6] & 0xF0, 0x80);
    EXPECT_EQ(id[8] & 0xC0, 0x80);
  }
}

TEST(Envelope, KindSelectsTheOlmMessageType) {
  v1::Envelope e;
  e.set_kind(v1::OlmPrekey);
  EXPECT_EQ(envelope_message_type(e), OlmMessageType::PreKey);
  e.set_kind(v1::Olm);
  EXPECT_EQ(envelope_message_type(e), OlmMessageType::Normal);
  for (int k : {0, 3, 4, -1}) {
    e.set_kind(static_cast<v1::EnvelopeKind>(k));
    auto r = envelope_message_type(e);
    ASSERT_FALSE(r) << k;
    EXPECT_EQ(r.error().message, "unknown envelope kind");
  }
}

class SealedPlaintextCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    env.mutable_sender()->set_user_id("alice");
    env.mutable_sender()->set_device_id(3);
    pt.set_sender_user_id("alice");
    pt.set_sender_device_id(3);
    pt.set_sender_ed25519(alice_key);
    pt.set_recipient_user_id("bob");
    pt.set_recipient_device_id(1);
    pt.set_recipient_ed25519(bob_key);
  }
  std::expected<void, ProtoError> check() {
    return check_sealed_plaintext(env, pt, alice_key, {"bob", 1, bob_key});
  }
  const std::string alice_key = std::string(32, 'A');
  const std::string bob_key = std::string(32, 'B');
  v1::Envelope env;
  v1::SealedPlaintext pt;
};

TEST_F(SealedPlaintextCheck, Matching) { EXPECT_TRUE(check()); }

TEST_F(SealedPlaintextCheck, SenderMismatches) {
  const std::string text = "sender in plaintext does not match the envelope or its pinned key";
  pt.set_sender_device_id(4);
  EXPECT_EQ(check().error().message, text);
  SetUp();
  pt.set_sender_ed25519(std::string(32, 'X'));
  EXPECT_EQ(check().error().message, text);
  SetUp();
  env.clear_sender();
  EXPECT_EQ(check().error().message, text);
}

TEST_F(SealedPlaintextCheck, RecipientMismatches) {
  pt.set_recipient_device_id(2);
  EXPECT_EQ(check().error().message, "message was not addressed to this device");
  EXPECT_EQ(check().error().kind, ProtoErrorKind::NotAddressedToUs);
  SetUp();
  pt.set_recipient_ed25519(std::string(32, 'X'));
  EXPECT_EQ(check().error().message, "message was not addressed to this device");
  EXPECT_EQ(check().error().kind, ProtoErrorKind::NotAddressedToUs);
}

TEST(InboxOrder, NewEvents) {
  EXPECT_TRUE(is_new_inbox_event(0, 100));
  EXPECT_TRUE(is_new_inbox_event(101, 100));
  EXPECT_FALSE(is_new_inbox_event(100, 100));
}

}  // namespace
}  // namespace orlind::proto
