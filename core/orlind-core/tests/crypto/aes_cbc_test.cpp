#include <gtest/gtest.h>

#include "crypto/aes_cbc.h"
#include "crypto/random.h"
#include "crypto/test_hex.h"

namespace orlind::crypto {
namespace {

using testing::hex;
using testing::to_hex;

// NIST SP 800-38A, F.2.5 and F.2.6 (CBC-AES256). The vectors carry no padding: with PKCS#7 the
// four blocks come out unchanged and one block of padding follows.
TEST(Aes256Cbc, Sp80038aKnownAnswer) {
  const Bytes key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = hex(
      "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
  const std::string want =
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
      "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";
  auto sealed = aes256_cbc_encrypt(key, iv, plain);
  ASSERT_TRUE(sealed.has_value());
  ASSERT_EQ(sealed->size(), 80u);
  EXPECT_EQ(to_hex(ByteView(*sealed).first(64)), want);
  auto opened = aes256_cbc_decrypt(key, iv, *sealed);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(to_hex(opened->view()), to_hex(plain));
}

TEST(Aes256Cbc, PaddingRoundTripsEveryLengthAroundABlock) {
  const Bytes key = random_bytes(32);
  const Bytes iv = random_bytes(16);
  for (std::size_t n = 0; n <= 33; ++n) {
    SCOPED_TRACE(n);
    const Bytes plain = random_bytes(n);
    const Bytes sealed = aes256_cbc_encrypt(key, iv, plain).value();
    EXPECT_EQ(sealed.size(), (n / 16 + 1) * 16);
    EXPECT_EQ(aes256_cbc_decrypt(key, iv, sealed).value().to_bytes(), plain);
  }
}

TEST(Aes256Cbc, RefusesBadShapesAndBadPadding) {
  const Bytes key = random_bytes(32);
  const Bytes iv = random_bytes(16);
  EXPECT_EQ(aes256_cbc_encrypt(random_bytes(16), iv, {}).error().kind,
            CryptoErrorKind::InvalidInput);
  EXPECT_EQ(aes256_cbc_encrypt(key, random_bytes(12), {}).error().kind,
            CryptoErrorKind::InvalidInput);
  EXPECT_EQ(aes256_cbc_decrypt(key, iv, {}).error().kind, CryptoErrorKind::DecryptFailed);
  EXPECT_EQ(aes256_cbc_decrypt(key, iv, random_bytes(17)).error().kind,
            CryptoErrorKind::DecryptFailed);
  // CBC is a prefix code: the first blocks of a padded encryption of whole blocks are the
  // unpadded encryption. Cutting the padding block off leaves a message that ends in the chosen
  // plaintext bytes, each one an invalid PKCS#7 tail.
  const Bytes bad_tails[] = {
      hex("00"),        // zero is never a pad length
      hex("11"),        // longer than a block
      hex("0302"),      // pad bytes disagree
      hex("0203"),      // pad bytes disagree
  };
  for (const Bytes& tail : bad_tails) {
    SCOPED_TRACE(to_hex(tail));
    Bytes plain(32, 0x41);
    std::copy(tail.begin(), tail.end(), plain.end() - static_cast<std::ptrdiff_t>(tail.size()));
    const Bytes sealed = aes256_cbc_encrypt(key, iv, plain).value();
    ASSERT_EQ(sealed.size(), 48u);
    auto r = aes256_cbc_decrypt(key, iv, ByteView(sealed).first(32));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, CryptoErrorKind::DecryptFailed);
  }
}

}  // namespace
}  // namespace orlind::crypto
