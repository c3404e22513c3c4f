/*
 * Checks the Argon2id wrapper against the published vector, then its dependence on password and
 * salt, and last the parameters it must refuse. Small memory costs keep the tests quick.
 */
#include <gtest/gtest.h>

#include "crypto/argon2id.h"
#include "crypto/test_hex.h"

namespace orlind::crypto {
namespace {

using testing::repeat;
using testing::to_hex;

// RFC 9106, section 5.3: Argon2id with a secret and associated data.
TEST(Argon2id, Rfc9106KnownAnswer) {
  // The parameters are passes, memory in KiB and lanes. After the output length come the optional
  // secret and associated data, which the other tests leave out.
  auto tag = argon2id(repeat(0x01, 32), repeat(0x02, 16), Argon2Params{3, 32, 4}, 32,
                      repeat(0x03, 8), repeat(0x04, 12));
  ASSERT_TRUE(tag.has_value()) << tag.error().message;
  EXPECT_EQ(to_hex(tag->view()),
            "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, TakesA32ByteSaltAndIsDeterministic) {
  const Argon2Params params{2, 64, 1};
  const Bytes salt = repeat(0x5a, 32);
  auto a = argon2id(bytes_of("1234"), salt, params, 32);
  auto b = argon2id(bytes_of("1234"), salt, params, 32);
  auto c = argon2id(bytes_of("1235"), salt, params, 32);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(*a == *b);
  EXPECT_FALSE(*a == *c);
  Bytes other_salt = salt;
  // Changes only the last of the 32 bytes, so a salt cut to a shorter length would give the same
  // output and fail here.
  other_salt[31] ^= 1;
  EXPECT_FALSE(*a == argon2id(bytes_of("1234"), other_salt, params, 32).value());
}

TEST(Argon2id, RefusesWhatLibargon2Refuses) {
  // Valid as it stands, so each case below breaks exactly one thing.
  const Argon2Params ok{2, 64, 1};
  EXPECT_EQ(argon2id(bytes_of("pw"), repeat(1, 7), ok, 32).error().kind,
            CryptoErrorKind::InvalidInput);  // salt under 8 bytes
  EXPECT_EQ(argon2id(bytes_of("pw"), repeat(1, 16), ok, 3).error().kind,
            CryptoErrorKind::InvalidInput);  // output under 4 bytes
  EXPECT_EQ(argon2id(bytes_of("pw"), repeat(1, 16), Argon2Params{0, 64, 1}, 32).error().kind,
            CryptoErrorKind::InvalidInput);  // no passes
  EXPECT_EQ(argon2id(bytes_of("pw"), repeat(1, 16), Argon2Params{2, 64, 0}, 32).error().kind,
            CryptoErrorKind::InvalidInput);  // no lanes
}

}  // namespace
}  // namespace orlind::crypto
