/*
 * Checks how a group's state is turned into a sealed invite card and how the invite link carries
 * the key that opens it. state_with builds group states of chosen size, card_blob or seal_card
 * seals them, and the local open reverses the sealing independently of the code under test. The
 * remaining cases cover what is left out when a card would be too large, and when no card is made.
 */
#include "messenger/pipelines/groups/invite_cards.h"

#include <gtest/gtest.h>

#include <string>

#include "cards.pb.h"
#include "crypto/aead.h"
#include "legacy_groups.pb.h"
#include "util/encoding.h"

namespace orlind::messenger::groups {
namespace {

const std::string kKey(32, '\x5a');

// Member 0 gets role 2, the other admins role 1, and one more member keeps the default role, so
// the group has admins + 1 members. A nonzero photo must be at least 3, because photo - 3 is
// unsigned and would wrap.
v1::GroupState state_with(int admins, std::size_t photo, std::size_t id_len = 8) {
  v1::GroupState s;
  s.set_group_id(std::string(16, 'g'));
  s.set_name("crew");
  s.set_invite_key(kKey);
  if (photo) s.set_avatar_jpeg("\xff\xd8\xff" + std::string(photo - 3, 'p'));
  for (int i = 0; i < admins; ++i) {
    auto* m = s.add_members();
    m->set_user_id(std::string(id_len, static_cast<char>('a' + i % 26)) + std::to_string(i));
    m->set_role(i == 0 ? 2 : 1);
  }
  s.add_members()->set_user_id("plain");
  return s;
}

// Opens a sealed card as a joiner does.
std::optional<v1::GroupInviteCard> open(const crypto::Bytes& blob, std::string_view key = kKey) {
  // A blob is one format byte, a 24-byte nonce, then the ciphertext with its tag. Shorter input is
  // refused first, since blob.size() - 25 would wrap.
  if (blob.size() < 25 || blob[0] != kCardFormat) return std::nullopt;
  auto plain = crypto::xchacha20poly1305_decrypt(
      crypto::ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()),
      crypto::ByteView(blob.data() + 1, 24), crypto::ByteView(blob.data() + 25, blob.size() - 25),
      crypto::ByteView(reinterpret_cast<const std::uint8_t*>("orlind/invite/v1"), 16));
  if (!plain) return std::nullopt;
  v1::GroupInviteCard card;
  if (!card.ParseFromArray(plain->data(), static_cast<int>(plain->size()))) return std::nullopt;
  return card;
}

TEST(InviteCards, SealsTheGroupUnderTheInviteKeyWithAFreshNonce) {
  auto s = state_with(2, 100);
  auto blob = card_blob(s);
  ASSERT_TRUE(blob);
  auto card = open(*blob);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->name(), "crew");
  EXPECT_EQ(card->member_count(), 3u);
  EXPECT_EQ(card->admin_user_ids_size(), 2);
  EXPECT_EQ(card->avatar_jpeg().size(), 100u);
  EXPECT_FALSE(open(*blob, std::string(32, 'x')));  // another key opens nothing

  const auto k = crypto::ByteView(reinterpret_cast<const std::uint8_t*>(kKey.data()), 32);
  auto a = seal_card(k, *card), b = seal_card(k, *card);
  // The overhead is 1 format byte + 24 nonce bytes + 16 tag bytes = 41.
  EXPECT_EQ(a.size(), card->SerializeAsString().size() + 41);
  // Equal input seals to different bytes because each call draws its own nonce; a repeated nonce
  // under one key would break the cipher.
  EXPECT_NE(a, b);
}

TEST(InviteCards, ShrinksToFitOrGivesNone) {
  // A 40 KiB photo is dropped.
  auto no_photo = open(*card_blob(state_with(2, 40 * 1024)));
  ASSERT_TRUE(no_photo);
  EXPECT_TRUE(no_photo->avatar_jpeg().empty());
  EXPECT_EQ(no_photo->admin_user_ids_size(), 2);
  // Long admin ids: admins leave from the end until it fits.
  auto many = card_blob(state_with(80, 0, 128));
  ASSERT_TRUE(many);
  auto trimmed = open(*many);
  ASSERT_TRUE(trimmed);
  EXPECT_LT(trimmed->admin_user_ids_size(), 80);
  EXPECT_GT(trimmed->admin_user_ids_size(), 1);
  EXPECT_LE(many->size(), kMaxSealedCard);
  // Too large even with one admin, or a key that is not 32 bytes: no card.
  auto huge = state_with(1, 0);
  // One admin is already the minimum, so the 9000-byte name leaves nothing more to drop.
  huge.set_name(std::string(9000, 'n'));
  EXPECT_FALSE(card_blob(huge));
  for (std::size_t len : {0u, 16u, 33u}) {
    auto s = state_with(1, 0);
    s.set_invite_key(std::string(len, 'k'));
    EXPECT_FALSE(card_blob(s)) << len;
  }
}

TEST(InviteCards, LinkCarriesTheKeyAfterTheHash) {
  std::string key;
  // The bytes start fb fc fd, which plain base64 writes as "+/z9", so the check for "+/=" below
  // would catch the wrong alphabet.
  for (int i = 0; i < 32; ++i) key.push_back(static_cast<char>(0xfb + i));
  const auto link = invite_link("example.test", "inv42",
                                crypto::ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), 32));
  const std::string prefix = "https://example.test/j/inv42#";
  ASSERT_TRUE(link.starts_with(prefix));
  const std::string tail = link.substr(prefix.size());
  // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters without padding.
  EXPECT_EQ(tail.size(), 43u);
  EXPECT_EQ(tail.find_first_of("+/="), std::string::npos);
  auto back = util::from_base64url(tail);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), key);
}

}  // namespace
}  // namespace orlind::messenger::groups
