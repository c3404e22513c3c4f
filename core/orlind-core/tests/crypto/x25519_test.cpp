#include <gtest/gtest.h>

#include "crypto/x25519.h"
#include "crypto/test_hex.h"

namespace orlind::crypto {
namespace {

using testing::hex;
using testing::to_hex;

// RFC 7748, section 6.1.
TEST(X25519, Rfc7748KnownAnswer) {
  auto alice = X25519KeyPair::from_secret(
      hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  auto bob = X25519KeyPair::from_secret(
      hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
  ASSERT_TRUE(alice && bob);
  EXPECT_EQ(to_hex(alice->public_key()),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(bob->public_key()),
            "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(to_hex(alice->shared_secret(bob->public_key()).value().view()), shared);
  EXPECT_EQ(to_hex(bob->shared_secret(alice->public_key()).value().view()), shared);
}

TEST(X25519, GeneratedPairsAgree) {
  const auto a = X25519KeyPair::generate();
  const auto b = X25519KeyPair::generate();
  EXPECT_TRUE(a.shared_secret(b.public_key()).value() == b.shared_secret(a.public_key()).value());
}

// Low-order points of Curve25519 (and their non-canonical twins): every secret key gives an
// all-zero shared secret with them.
TEST(X25519, AllZeroSharedSecretIsRefused) {
  const char* const low_order[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  const auto mine = X25519KeyPair::generate();
  for (const char* point : low_order) {
    SCOPED_TRACE(point);
    auto r = mine.shared_secret(hex(point));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, CryptoErrorKind::WeakSharedSecret);
  }
}

TEST(X25519, WrongLengthsAreRefused) {
  const auto mine = X25519KeyPair::generate();
  EXPECT_EQ(mine.shared_secret(Bytes(31, 9)).error().kind, CryptoErrorKind::InvalidInput);
  EXPECT_EQ(x25519(Bytes(33, 1), mine.public_key()).error().kind, CryptoErrorKind::InvalidInput);
  EXPECT_EQ(X25519KeyPair::from_secret(Bytes(16, 1)).error().kind, CryptoErrorKind::InvalidInput);
}

}  // namespace
}  // namespace orlind::crypto
