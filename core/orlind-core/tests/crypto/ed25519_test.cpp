#include <gtest/gtest.h>

#include <sodium.h>

#include "crypto/ed25519.h"
#include "crypto/test_hex.h"

namespace orlind::crypto {
namespace {

using testing::hex;
using testing::to_hex;

// RFC 8032, section 7.1, tests 1 to 3.
TEST(Ed25519, Rfc8032KnownAnswers) {
  struct Case {
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
  };
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
       "1cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
       "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760"
       "984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.public_key);
    auto pair = Ed25519KeyPair::from_seed(hex(c.seed));
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(to_hex(pair->public_key()), c.public_key);
    EXPECT_EQ(to_hex(pair->seed().view()), c.seed);
    const Bytes message = hex(c.message);
    EXPECT_EQ(to_hex(pair->sign(message)), c.signature);
    EXPECT_TRUE(ed25519_verify(hex(c.public_key), message, hex(c.signature)).has_value());
    EXPECT_TRUE(ed25519_is_valid_public_key(hex(c.public_key)));
  }
}

TEST(Ed25519, ChangedMessageSignatureOrKeyIsRefused) {
  const auto pair = Ed25519KeyPair::generate();
  const Bytes message = {1, 2, 3};
  const auto sig = pair.sign(message);
  ASSERT_TRUE(ed25519_verify(pair.public_key(), message, sig).has_value());
  EXPECT_EQ(ed25519_verify(pair.public_key(), Bytes{1, 2, 4}, sig).error().kind,
            CryptoErrorKind::BadSignature);
  for (std::size_t i = 0; i < sig.size(); ++i) {
    auto bad = sig;
    bad[i] ^= 0x01;
    EXPECT_FALSE(ed25519_verify(pair.public_key(), message, bad).has_value()) << i;
  }
  const auto other = Ed25519KeyPair::generate();
  EXPECT_FALSE(ed25519_verify(other.public_key(), message, sig).has_value());
  EXPECT_EQ(ed25519_verify(ByteView(pair.public_key()).first(31), message, sig).error().kind,
            CryptoErrorKind::InvalidInput);
  EXPECT_EQ(ed25519_verify(pair.public_key(), message, ByteView(sig).first(63)).error().kind,
            CryptoErrorKind::InvalidInput);
  EXPECT_EQ(Ed25519KeyPair::from_seed(Bytes(31, 0)).error().kind, CryptoErrorKind::InvalidInput);
}

// Points of order 1, 2, 4 and 8, and non-canonical encodings (y at or above p, or the sign bit
// set on a point whose x is zero).
const char* const kBadKeys[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",  // identity
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // order 2
    "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
    "0000000000000000000000000000000000000000000000000000000000000080",  // order 4
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",  // order 8
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",  // order 8
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",  // order 8
    "0100000000000000000000000000000000000000000000000000000000000080",  // identity, sign bit
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // y = 2^255 - 1
};

TEST(Ed25519, SmallOrderAndNonCanonicalKeysAreRefused) {
  for (const char* key : kBadKeys) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(ed25519_is_valid_public_key(hex(key)));
    // The classic forgery against a small-order key: R = identity, S = 0 satisfies the
    // unreduced equation for every message.
    Bytes forged = hex("0100000000000000000000000000000000000000000000000000000000000000");
    forged.resize(64, 0);
    auto r = ed25519_verify(hex(key), bytes_of("any message"), forged);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, CryptoErrorKind::InvalidKey);
  }
}

TEST(Ed25519, MixedOrderKeyIsRefused) {
  // A real key plus a point of order 8: on the curve and canonical, but outside the prime-order
  // subgroup, so a signature could verify under more than one key.
  const auto pair = Ed25519KeyPair::generate();
  Bytes mixed(32);
  ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), pair.public_key().data(), hex(kBadKeys[4]).data()),
            0);
  EXPECT_FALSE(ed25519_is_valid_public_key(mixed));
  EXPECT_EQ(ed25519_verify(mixed, {}, pair.sign({})).error().kind, CryptoErrorKind::InvalidKey);
}

TEST(Ed25519, SmallOrderROrNonCanonicalSIsRefused) {
  const auto pair = Ed25519KeyPair::generate();
  const Bytes message = {0x68, 0x65, 0x6c, 0x6c, 0x6f};
  const auto sig = pair.sign(message);
  ASSERT_TRUE(ed25519_verify(pair.public_key(), message, sig).has_value());

  for (const char* r_point : kBadKeys) {
    SCOPED_TRACE(r_point);
    Bytes bad = hex(r_point);
    bad.insert(bad.end(), sig.begin() + 32, sig.end());
    EXPECT_EQ(ed25519_verify(pair.public_key(), message, bad).error().kind,
              CryptoErrorKind::BadSignature);
  }

  // R plus a point of order 8: canonical and on the curve but outside the prime-order
  // subgroup. The key's own check and the equation must refuse it between them, here and
  // under a key checked once for many signatures.
  Bytes mixed_r(sig.begin(), sig.end());
  ASSERT_EQ(crypto_core_ed25519_add(mixed_r.data(), sig.data(), hex(kBadKeys[4]).data()), 0);
  EXPECT_EQ(ed25519_verify(pair.public_key(), message, mixed_r).error().kind,
            CryptoErrorKind::BadSignature);
  const auto key = Ed25519VerifyKey::of(pair.public_key());
  ASSERT_TRUE(key.has_value());
  EXPECT_TRUE(key->verify(message, sig).has_value());
  EXPECT_EQ(key->verify(message, mixed_r).error().kind, CryptoErrorKind::BadSignature);

  // S + L encodes the same scalar non-canonically; strict verification refuses it.
  const Bytes order_l = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  Bytes malleable(sig.begin(), sig.end());
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned sum = malleable[32 + i] + order_l[i] + carry;
    malleable[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);
  EXPECT_EQ(ed25519_verify(pair.public_key(), message, malleable).error().kind,
            CryptoErrorKind::BadSignature);
}

}  // namespace
}  // namespace orlind::crypto
