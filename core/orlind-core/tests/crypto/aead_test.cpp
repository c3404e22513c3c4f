/*
 * Checks the two AEAD ciphers against published vectors and against damaged or wrongly sized
 * input. Most tests run over one table of ciphers, so both must give the same results and the same
 * error kinds. Input of an impossible size for the key or nonce is InvalidInput, while a sealed
 * message that can't be opened is DecryptFailed. The last test covers the variant that decrypts
 * into a buffer the caller owns.
 */
#include <gtest/gtest.h>

#include "crypto/aead.h"
#include "crypto/random.h"
#include "crypto/test_hex.h"

namespace orlind::crypto {
namespace {

using testing::hex;
using testing::to_hex;

constexpr std::string_view kSunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
    "sunscreen would be it.";

// One cipher's functions behind a common shape. The arguments are key, nonce, input and associated
// data, in that order; all four share one type, so the compiler won't notice a swap.
struct Cipher {
  const char* name;
  std::size_t nonce_size;
  Result<Bytes> (*encrypt)(ByteView, ByteView, ByteView, ByteView);
  Result<SecretBytes> (*decrypt)(ByteView, ByteView, ByteView, ByteView);
};

// The known-answer cases refer to these entries by index, so their order matters.
const Cipher kCiphers[] = {
    {"xchacha", kXChaChaNonceSize, xchacha20poly1305_encrypt, xchacha20poly1305_decrypt},
    {"chacha", kChaChaNonceSize, chacha20poly1305_encrypt, chacha20poly1305_decrypt},
};

// draft-irtf-cfrg-xchacha-03, appendix A.3.1, and RFC 8439, section 2.8.2: the same key,
// associated data and plaintext under each cipher's own nonce.
TEST(Aead, PublishedKnownAnswers) {
  const Bytes key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const Bytes ad = hex("50515253c0c1c2c3c4c5c6c7");
  // In each sealed value the last line is the 16-byte tag, and the lines before it are the 114
  // bytes of ciphertext, as long as the plaintext.
  const struct {
    const Cipher& cipher;
    const char* nonce;
    const char* sealed;
  } cases[] = {
      {kCiphers[0], "404142434445464748494a4b4c4d4e4f5051525354555657",
       "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
       "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
       "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
       "21f9664c97637da9768812f615c68b13b52e"
       "c0875924c1c7987947deafd8780acf49"},
      {kCiphers[1], "070000004041424344454647",
       "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
       "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
       "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
       "3ff4def08e4b7a9de576d26586cec64b6116"
       "1ae10b594f09e26a7e902ecbd0600691"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cipher.name);
    auto sealed = c.cipher.encrypt(key, hex(c.nonce), bytes_of(kSunscreen), ad);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(to_hex(*sealed), c.sealed);
    // Opens the sealed value just produced, which the check above compares with the published one.
    auto opened = c.cipher.decrypt(key, hex(c.nonce), *sealed, ad);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->as_text(), kSunscreen);
  }
}

TEST(Aead, AnyChangeOrWrongContextFailsToOpen) {
  for (const Cipher& c : kCiphers) {
    SCOPED_TRACE(c.name);
    const Bytes key = random_bytes(32);
    const Bytes nonce = random_bytes(c.nonce_size);
    const Bytes sealed = c.encrypt(key, nonce, bytes_of("secret"), bytes_of("meta:a")).value();
    // The ciphertext is as long as the 6 bytes of "secret", with the tag appended. The nonce is
    // not part of the output, so the caller has to keep it.
    ASSERT_EQ(sealed.size(), 6 + kAeadTagSize);
    EXPECT_TRUE(c.decrypt(key, nonce, sealed, bytes_of("meta:a")).has_value());
    // Walks over ciphertext and tag alike, flipping one bit of a single byte each time, so no
    // position may go unauthenticated.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
      Bytes bad = sealed;
      bad[i] ^= 0x80;
      EXPECT_EQ(c.decrypt(key, nonce, bad, bytes_of("meta:a")).error().kind,
                CryptoErrorKind::DecryptFailed);
    }
    // From here the sealed bytes are intact and one part of the context is wrong: first the
    // associated data, then the key, then the nonce.
    EXPECT_FALSE(c.decrypt(key, nonce, sealed, bytes_of("meta:b")).has_value());
    EXPECT_FALSE(c.decrypt(random_bytes(32), nonce, sealed, bytes_of("meta:a")).has_value());
    EXPECT_FALSE(c.decrypt(key, random_bytes(c.nonce_size), sealed, bytes_of("meta:a")));
    // Truncated to less than a tag, or empty.
    EXPECT_EQ(c.decrypt(key, nonce, ByteView(sealed).first(15), {}).error().kind,
              CryptoErrorKind::DecryptFailed);
    // Too short to hold a tag is still DecryptFailed and not InvalidInput, so callers see one kind
    // for every sealed message that won't open.
    EXPECT_EQ(c.decrypt(key, nonce, {}, {}).error().kind, CryptoErrorKind::DecryptFailed);
  }
}

TEST(Aead, EmptyPlaintextAndWrongSizes) {
  for (const Cipher& c : kCiphers) {
    SCOPED_TRACE(c.name);
    const Bytes key = random_bytes(32);
    const Bytes nonce = random_bytes(c.nonce_size);
    const Bytes sealed = c.encrypt(key, nonce, {}, {}).value();
    // With nothing to encrypt, the output is the tag alone, and it must still open to an empty
    // plaintext.
    EXPECT_EQ(sealed.size(), kAeadTagSize);
    EXPECT_TRUE(c.decrypt(key, nonce, sealed, {}).value().empty());
    // Key sizes one below and one above 32 are refused, never cut or padded to fit.
    EXPECT_EQ(c.encrypt(random_bytes(31), nonce, {}, {}).error().kind,
              CryptoErrorKind::InvalidInput);
    EXPECT_EQ(c.encrypt(random_bytes(33), nonce, {}, {}).error().kind,
              CryptoErrorKind::InvalidInput);
    EXPECT_EQ(c.encrypt(key, random_bytes(c.nonce_size + 1), {}, {}).error().kind,
              CryptoErrorKind::InvalidInput);
    // The sealed value is a good one, so the nonce size alone causes the refusal.
    EXPECT_EQ(c.decrypt(key, random_bytes(c.nonce_size - 1), sealed, {}).error().kind,
              CryptoErrorKind::InvalidInput);
  }
}

// The form that writes into the caller's buffer opens what the other opens, refuses a buffer
// too small for the plaintext, and fails as the other does on a changed cell.
TEST(Aead, DecryptIntoCallersBuffer) {
  const Bytes key = random_bytes(32);
  const Bytes nonce = random_bytes(kXChaChaNonceSize);
  const Bytes sealed =
      xchacha20poly1305_encrypt(key, nonce, bytes_of(kSunscreen), bytes_of("ad")).value();
  // Three bytes longer than needed and filled with a marker. The returned count, not the buffer's
  // size, tells where the plaintext ends, and the last marker byte must survive.
  Bytes out(kSunscreen.size() + 3, 0xee);
  auto written = xchacha20poly1305_decrypt_into(key, nonce, sealed, bytes_of("ad"), out);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, kSunscreen.size());
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(out.data()), *written), kSunscreen);
  EXPECT_EQ(out.back(), 0xee);

  // One byte short. The key, nonce and tag are all right, so only the buffer can be the reason for
  // refusal.
  Bytes small(kSunscreen.size() - 1);
  EXPECT_EQ(xchacha20poly1305_decrypt_into(key, nonce, sealed, bytes_of("ad"), small).error().kind,
            CryptoErrorKind::InvalidInput);
  Bytes bad = sealed;
  // Byte 3 lies in the ciphertext, and the buffer is large enough, so the failure comes from
  // authentication.
  bad[3] ^= 1;
  EXPECT_EQ(xchacha20poly1305_decrypt_into(key, nonce, bad, bytes_of("ad"), out).error().kind,
            CryptoErrorKind::DecryptFailed);
  EXPECT_EQ(
      xchacha20poly1305_decrypt_into(key, nonce, ByteView(sealed).first(15), {}, out).error().kind,
      CryptoErrorKind::DecryptFailed);
}

}  // namespace
}  // namespace orlind::crypto
