/*
 * Exercises the primitives beneath the group code: sealed boxes, key agreement, signature checks
 * and keyed tags, then the group-level seal that adds a purpose and a group id to a box. The two
 * opening functions report failure differently. open_box separates input that is not a box from a
 * box that does not authenticate, while group_log::open gives callers a single kind of failure.
 * Expected sizes and byte layouts are written out, so a change of format shows up here.
 */
#include "messenger/pipelines/groups/group_keys.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "crypto/ed25519.h"
#include "messenger/pipelines/groups/group_seal.h"

namespace orlind::messenger::group_keys {
namespace {

const std::string kKey(32, 'k');
std::string nonce() {
  return random(kNonceSize);
}

TEST(GroupKeyPrimitives, SealedBox) {
  const auto empty = seal_with_nonce(kKey, "ad", "", nonce());
  // An empty text still costs 41 bytes: one format byte, a 24-byte nonce and 16 bytes of
  // authentication tag.
  ASSERT_EQ(empty.size(), 41u);
  auto opened = open_box(kKey, "ad", empty);
  // Two layers are tested: the outer result says the input was a box, the inner one that it
  // authenticated. Checking only the outer would take a refusal for success.
  ASSERT_TRUE(opened && *opened);
  EXPECT_EQ((*opened)->size(), 0u);

  const auto a = seal_with_nonce(kKey, "ad", "secret", nonce());
  const auto b = seal_with_nonce(kKey, "ad", "secret", nonce());
  // Bytes 1 to 24 are the nonce and the rest follows from 25. Equal texts under one key must
  // differ in both parts.
  EXPECT_NE(a.substr(1, 24), b.substr(1, 24));
  EXPECT_NE(a.substr(25), b.substr(25));

  // Not a box at all: an error. A box that does not authenticate: a refusal.
  EXPECT_EQ(open_box(kKey, "ad", empty.substr(0, 40)).error().display(),
            "Malformed(\"sealed box\")");
  auto wrong_format = a;
  wrong_format[0] = 2;
  EXPECT_EQ(open_box(kKey, "ad", wrong_format).error(), malformed("sealed box"));
  auto other_ad = open_box(kKey, "other", a);
  ASSERT_TRUE(other_ad);
  EXPECT_FALSE(*other_ad);
  // Starts at 1 because changing byte 0, the format, is an error and not a refusal. The six-byte
  // text makes a 47-byte box, so indexes 1 to 46 cover nonce, ciphertext and tag.
  for (std::size_t i = 1; i < a.size(); ++i) {
    auto flipped = a;
    flipped[i] ^= 0x20;
    auto r = open_box(kKey, "ad", flipped);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r) << i;
  }
}

TEST(GroupKeyPrimitives, AgreementAndSignatures) {
  const auto alice = random_secret();
  const auto bob = random_secret();
  // libsodium writes 32 bytes through the pointer, so the strings must have that size beforehand.
  std::string alice_pub(32, '\0'), bob_pub(32, '\0');
  crypto_scalarmult_base(reinterpret_cast<unsigned char*>(alice_pub.data()), alice.data());
  crypto_scalarmult_base(reinterpret_cast<unsigned char*>(bob_pub.data()), bob.data());
  auto ab = dh(text_of(alice), bob_pub);
  auto ba = dh(text_of(bob), alice_pub);
  ASSERT_TRUE(ab && ba);
  EXPECT_TRUE(ct_eq(text_of(*ab), text_of(*ba)));
  // A low-order point would give a shared secret that does not depend on alice's key, so it is an
  // error and not a result.
  EXPECT_EQ(dh(text_of(alice), std::string(32, '\0')).error().kind,
            GroupKeyError::Kind::LowOrderPoint);

  const auto pair = crypto::Ed25519KeyPair::generate();
  const std::string pub(pair.public_key().begin(), pair.public_key().end());
  const auto sig_array = pair.sign(crypto::bytes_of("msg"));
  const std::string sig(sig_array.begin(), sig_array.end());
  EXPECT_TRUE(verify_sig(pub, "msg", sig));
  // Neither a truncated nor an extended signature may pass; the length must be exactly 64.
  EXPECT_FALSE(verify_sig(pub, "msg", sig.substr(0, 63)));
  EXPECT_FALSE(verify_sig(pub, "msg", sig + "x"));
  EXPECT_FALSE(verify_sig(std::string(32, '\xFF'), "msg", sig));
  // S + L, the same signature in a non-canonical form.
  static const unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                           0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  std::string malleable = sig;
  unsigned carry = 0;
  // Adds the order to the second half of the signature, lowest byte first. For example 0xF0 + 0xED
  // is 0x1DD: 0xDD is stored and 1 carried. The sum still satisfies the curve equation, so only a
  // range check on S can refuse it.
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = static_cast<unsigned char>(malleable[32 + i]) + kOrder[i] + carry;
    malleable[32 + i] = static_cast<char>(sum & 0xFF);
    carry = sum >> 8;
  }
  EXPECT_FALSE(verify_sig(pub, "msg", malleable));
}

TEST(GroupKeyPrimitives, TagsAreFramed) {
  EXPECT_EQ(thread_tag(kKey, "").size(), 16u);
  EXPECT_NE(thread_tag(kKey, ""), thread_tag(kKey, std::string(1, '\0')));
  // The tag is an HMAC over a label and the text behind a four-byte length, cut to 16 bytes. The
  // empty text contributes four zero bytes.
  EXPECT_EQ(thread_tag(kKey, ""), hmac32(kKey, {"thread", std::string(4, '\0')}).substr(0, 16));
  // Both pairs join to "abc"; the length prefixes keep them apart.
  EXPECT_NE(reaction_tag(kKey, "ab", "c"), reaction_tag(kKey, "a", "bc"));
  const auto tag = reaction_tag(kKey, "t", "👍");
  ASSERT_EQ(tag.size(), 8u);
  // A tag cannot be reversed, so each candidate is tagged and compared. A repeated candidate does
  // no harm.
  EXPECT_EQ(reaction_from_tag(kKey, "t", tag, {"❤", "👍", "👍"}), "👍");
  // The full eight bytes must match: a seven-byte prefix or a ninth byte finds nothing.
  EXPECT_EQ(reaction_from_tag(kKey, "t", tag.substr(0, 7), {"👍"}), std::nullopt);
  EXPECT_EQ(reaction_from_tag(kKey, "t", tag + "x", {"👍"}), std::nullopt);
  EXPECT_EQ(reaction_from_tag(kKey, "other", tag, {"👍"}), std::nullopt);
}

TEST(GroupSeal, PurposeAndGroupBindTheSeal) {
  const std::string g(16, 'G');
  // The explicit length 4 keeps the zero bytes that a plain literal would end at. In total 18 + 4
  // + 5 + 16 gives the 43 bytes checked next.
  EXPECT_EQ(group_log::seal_aad("state", g),
            std::string("orlind/gv2-seal/v1") + std::string("\0\0\0\x05", 4) + "state" + g);
  EXPECT_EQ(group_log::seal_aad("state", g).size(), 43u);

  const auto empty = group_log::seal(kKey, "state", g, "");
  ASSERT_EQ(empty.size(), 41u);
  auto opened = group_log::open(kKey, "state", g, empty);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), 0u);

  const auto sealed = group_log::seal(kKey, "member-roster", g, "roster");
  EXPECT_NE(sealed, group_log::seal(kKey, "member-roster", g, "roster"));
  ASSERT_TRUE(group_log::open(kKey, "member-roster", g, sealed));
  EXPECT_EQ(group_log::open(kKey, "member-roster", g, sealed)->as_text(), "roster");
  // Each of these three changes one input, the purpose, the group or the key, and each alone is
  // enough to refuse.
  EXPECT_FALSE(group_log::open(kKey, "admin-roster", g, sealed));
  EXPECT_FALSE(group_log::open(kKey, "member-roster", std::string(16, 'H'), sealed));
  EXPECT_FALSE(group_log::open(std::string(32, 'x'), "member-roster", g, sealed));
  auto v2 = sealed;
  v2[0] = 2;
  EXPECT_FALSE(group_log::open(kKey, "member-roster", g, v2));
  EXPECT_FALSE(group_log::open(kKey, "state", g, std::string(40, '\x01')));

  auto secret = group_log::Secret::of(kKey);
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->bytes(), kKey);
  EXPECT_FALSE(group_log::Secret::of("short"));
  EXPECT_NE(group_log::Secret::random().bytes(), group_log::Secret::random().bytes());
}

}  // namespace
}  // namespace orlind::messenger::group_keys
