#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "crypto/hmac.h"
#include "crypto/test_hex.h"

namespace orlind::crypto {
namespace {

using testing::hex;
using testing::repeat;
using testing::to_hex;
using namespace std::literals;

TEST(Sha2, KnownAnswersAndPartsEqualWhole) {
  EXPECT_EQ(to_hex(sha256(bytes_of("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_hex(sha256(bytes_of(""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(sha512(bytes_of("abc"))),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(sha256({bytes_of("a"), bytes_of(""), bytes_of("bc")}), sha256(bytes_of("abc")));
  EXPECT_EQ(sha512({bytes_of("ab"), bytes_of("c")}), sha512(bytes_of("abc")));
  Sha256 inc;
  inc.update(bytes_of("ab")).update(bytes_of("c"));
  EXPECT_EQ(inc.finish(), sha256(bytes_of("abc")));
}

// Lengths around the block and padding boundaries (55, 56, 64 bytes), the two-block NIST
// message and a million bytes, whole and fed in uneven pieces; a copy taken midway goes on
// on its own.
TEST(Sha2, Sha256AcrossBlockBoundariesWholeInPiecesAndCopied) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    const ByteView all = bytes_of(c.text);
    EXPECT_EQ(to_hex(sha256(all)), c.digest);
    Sha256 pieces;
    std::size_t at = 0;
    for (std::size_t step = 1; at < all.size(); step = step * 2 + 1) {
      const std::size_t n = std::min(step, all.size() - at);
      pieces.update(all.subspan(at, n));
      at += n;
    }
    EXPECT_EQ(to_hex(pieces.finish()), c.digest);
    Sha256 half;
    half.update(all.first(all.size() / 2));
    Sha256 other = half;
    other.update(bytes_of("x"));
    EXPECT_EQ(to_hex(half.update(all.subspan(all.size() / 2)).finish()), c.digest);
    EXPECT_NE(to_hex(other.finish()), c.digest);
  }
}

// RFC 4231, test cases 1 to 7 (case 5 compares the 128-bit truncation).
struct HmacCase {
  const char* name;
  Bytes key;
  Bytes data;
  const char* sha256;
  const char* sha512;
};

std::vector<HmacCase> hmac_cases() {
  const std::string long_key_data = "Test Using Larger Than Block-Size Key - Hash Key First";
  const std::string long_both =
      "This is a test using a larger than block-size key and a larger than block-size data. The "
      "key needs to be hashed before being used by the HMAC algorithm.";
  auto b = [](std::string_view s) { return Bytes(bytes_of(s).begin(), bytes_of(s).end()); };
  return {
      {"case1", repeat(0x0b, 20), b("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {"case2", b("Jefe"), b("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {"case3", repeat(0xaa, 20), repeat(0xdd, 50),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
       "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
       "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
      {"case4", hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), repeat(0xcd, 50),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
       "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
       "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
      {"case5", repeat(0x0c, 20), b("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b",
       "415fad6271580a531d4179bc891d87a6"},
      {"case6", repeat(0xaa, 131), b(long_key_data),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
      {"case7", repeat(0xaa, 131), b(long_both),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
       "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
  };
}

TEST(Hmac, Rfc4231KnownAnswers) {
  for (const HmacCase& c : hmac_cases()) {
    SCOPED_TRACE(c.name);
    const std::string want256 = c.sha256;
    const std::string want512 = c.sha512;
    EXPECT_EQ(to_hex(hmac_sha256(c.key, c.data)).substr(0, want256.size()), want256);
    EXPECT_EQ(to_hex(hmac_sha512(c.key, c.data)).substr(0, want512.size()), want512);
    EXPECT_TRUE(hmac_sha256_verify(c.key, c.data, hex(want256)));
  }
}

// Key lengths the RFC leaves out (none, exactly one block, one byte more, which is hashed)
// and data lengths at the padding boundaries; one keyed state copied for each input gives
// the same tags as a fresh set-up.
TEST(Hmac, KeyAndDataLengthsAtTheBlockAndKeyedCopies) {
  auto counting = [](std::size_t n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
  };
  auto b = [](std::string_view s) { return Bytes(bytes_of(s).begin(), bytes_of(s).end()); };
  const struct {
    Bytes key, data;
    const char* tag;
  } cases[] = {
      {{}, b("Hi There"), "e48411262715c8370cd5e7bf8e82bef53bd53712d007f3429351843b77c7bb9b"},
      {counting(64), b("exactly one block of key"),
       "aed89a53f83495834369f6c764db660e0e41d224347eb2b6f2054241399e36e2"},
      {counting(65), b("one byte longer than a block"),
       "5d6962523b2cfc8b7826728380587608f28ac5db0af80ad9c68388cc297d94ce"},
      {repeat('k', 16), repeat('a', 55),
       "f2bf339cee3b853ddad5f1144e0670718e816eda129bd1b475866eee5f6094f1"},
      {repeat('k', 16), repeat('a', 56),
       "0646df3dc3370ddf436f1c72c45a181cd4c4f625f1396ac822303b978334f7f1"},
      {repeat('k', 16), repeat('a', 64),
       "7cd5eb4dab844b5c6ea30d131f0f6ecca773b41fd2bfa91388cfb0591c8ad6b4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(to_hex(hmac_sha256(c.key, c.data)), c.tag);
    const HmacSha256 keyed(c.key);
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(to_hex(HmacSha256(keyed).update(c.data).finish()), c.tag);
      EXPECT_EQ(HmacSha256(keyed).update(bytes_of("other")).finish(),
                hmac_sha256(c.key, bytes_of("other")));
    }
  }
}

TEST(Hmac, PartsEqualWholeAndVerifyRefusesChangedOrShortTags) {
  const Bytes key = repeat(0x42, 32);
  const auto whole = hmac_sha256(key, bytes_of("label\0data"sv));
  EXPECT_EQ(hmac_sha256(key, {bytes_of("label"), bytes_of(""), bytes_of("\0data"sv)}), whole);
  Bytes tag(whole.begin(), whole.end());
  EXPECT_TRUE(hmac_sha256_verify(key, bytes_of("label\0data"sv), tag));
  tag[31] ^= 1;
  EXPECT_FALSE(hmac_sha256_verify(key, bytes_of("label\0data"sv), tag));
  // An empty or too short tag would accept nearly anything: refused.
  EXPECT_FALSE(hmac_sha256_verify(key, bytes_of("label\0data"sv), {}));
  EXPECT_FALSE(hmac_sha256_verify(key, bytes_of("label\0data"sv), ByteView(whole).first(4)));
  EXPECT_TRUE(hmac_sha256_verify(key, bytes_of("label\0data"sv), ByteView(whole).first(8)));
}

// RFC 5869, appendix A, test cases 1 to 3 (SHA-256).
TEST(Hkdf, Rfc5869KnownAnswers) {
  struct Case {
    Bytes ikm, salt, info;
    const char* prk;
    const char* okm;
  };
  Bytes ikm2, salt2, info2;
  for (int i = 0x00; i <= 0x4f; ++i) ikm2.push_back(static_cast<std::uint8_t>(i));
  for (int i = 0x60; i <= 0xaf; ++i) salt2.push_back(static_cast<std::uint8_t>(i));
  for (int i = 0xb0; i <= 0xff; ++i) info2.push_back(static_cast<std::uint8_t>(i));
  const Case cases[] = {
      {repeat(0x0b, 22), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"),
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {ikm2, salt2, info2, "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
       "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
       "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {repeat(0x0b, 22), {}, {},
       "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prk);
    const std::size_t length = std::string(c.okm).size() / 2;
    auto okm = hkdf_sha256(c.ikm, c.salt, c.info, length);
    ASSERT_TRUE(okm.has_value()) << okm.error().message;
    EXPECT_EQ(to_hex(okm->view()), c.okm);
    auto prk = hkdf_sha256_extract(c.salt, c.ikm);
    ASSERT_TRUE(prk.has_value());
    EXPECT_EQ(to_hex(prk->view()), c.prk);
    auto expanded = hkdf_sha256_expand(prk->view(), c.info, length);
    ASSERT_TRUE(expanded.has_value());
    EXPECT_EQ(to_hex(expanded->view()), c.okm);
    auto first32 = hkdf_sha256_32(c.ikm, c.salt, c.info);
    ASSERT_TRUE(first32.has_value());
    EXPECT_EQ(to_hex(first32->view()), std::string(c.okm).substr(0, 64));
  }
}

// An empty salt is the RFC's string of 32 zeros, derivation after derivation (its keyed
// state is set up once and shared).
TEST(Hkdf, EmptySaltEqualsZeroSaltEveryTime) {
  const Bytes zeros(32, 0);
  for (const Bytes& ikm : {repeat(0x0b, 22), repeat(0x5a, 80), Bytes{}}) {
    SCOPED_TRACE(ikm.size());
    for (int round = 0; round < 2; ++round) {
      auto empty = hkdf_sha256(ikm, {}, bytes_of("MEGOLM_KEYS"), 80);
      auto zero = hkdf_sha256(ikm, zeros, bytes_of("MEGOLM_KEYS"), 80);
      ASSERT_TRUE(empty && zero);
      EXPECT_EQ(*empty, *zero);
      EXPECT_EQ(*hkdf_sha256_extract({}, ikm), *hkdf_sha256_extract(zeros, ikm));
    }
  }
}

TEST(Hkdf, RefusesOutputLengthsOutsideTheRfcRange) {
  const Bytes ikm = repeat(1, 32);
  EXPECT_EQ(hkdf_sha256(ikm, {}, {}, 0).error().kind, CryptoErrorKind::InvalidInput);
  EXPECT_EQ(hkdf_sha256(ikm, {}, {}, 255 * 32 + 1).error().kind, CryptoErrorKind::InvalidInput);
  EXPECT_TRUE(hkdf_sha256(ikm, {}, {}, 255 * 32).has_value());
  EXPECT_EQ(hkdf_sha256_expand(repeat(1, 16), {}, 32).error().kind,
            CryptoErrorKind::InvalidInput);
}

TEST(Hkdf, InfoAndSaltSeparateOutputs) {
  const Bytes ikm = repeat(7, 32);
  auto seal = hkdf_sha256_32(ikm, bytes_of("salt"), bytes_of("seal"));
  auto index = hkdf_sha256_32(ikm, bytes_of("salt"), bytes_of("index"));
  auto other_salt = hkdf_sha256_32(ikm, bytes_of("salt2"), bytes_of("seal"));
  ASSERT_TRUE(seal && index && other_salt);
  EXPECT_FALSE(*seal == *index);
  EXPECT_FALSE(*seal == *other_salt);
}

}  // namespace
}  // namespace orlind::crypto
