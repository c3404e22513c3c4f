/*
 * Seals a small group card under a 32-byte key and opens it again. The tests pin the sealed
 * layout, the refusals and how an oversized card is cut down. Each starts from the same card() and
 * changes one thing, so a failure points at that change.
 */
#include "proto/invite_card.h"

#include <gtest/gtest.h>

#include "cards.pb.h"
#include "proto/codec.h"

namespace orlind::proto {
namespace {

const std::string kKey(32, '\x42');

v1::GroupInviteCard card() {
  v1::GroupInviteCard c;
  c.set_group_id(std::string(16, 'g'));
  c.set_name("Hikers");
  c.set_member_count(12);
  c.add_admin_user_ids("alice");
  return c;
}

TEST(InviteCard, SealsAndOpens) {
  auto sealed = seal_invite_card(card(), kKey);
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_EQ(static_cast<unsigned char>((*sealed)[0]), 0x01);
  // 41 bytes of fixed overhead surround the serialized card.
  EXPECT_EQ(sealed->size(), 1 + 24 + card().ByteSizeLong() + 16);
  auto opened = open_invite_card(*sealed, kKey);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->name(), "Hikers");
  EXPECT_NE(*seal_invite_card(card(), kKey), *sealed);  // a fresh nonce each time
}

TEST(InviteCard, RefusesWhatDoesNotOpen) {
  const std::string sealed = *seal_invite_card(card(), kKey);
  std::string flipped = sealed;
  flipped.back() ^= 1;
  std::string format2 = sealed;
  format2[0] = 2;
  // 40 bytes cannot hold even that overhead, and the empty string has no first byte to read.
  for (const std::string& bad : {flipped, format2, sealed.substr(0, 40), std::string()}) {
    auto r = open_invite_card(bad, kKey);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "the invite link is broken");
  }
  EXPECT_FALSE(open_invite_card(sealed, std::string(32, 'x')));
  auto short_id = card();
  short_id.set_group_id(std::string(15, 'g'));
  // Sealing accepts the 15-byte id; opening is what refuses it.
  EXPECT_FALSE(open_invite_card(*seal_invite_card(short_id, kKey), kKey));
}

TEST(InviteCard, ShrinksToFit) {
  auto big = card();
  big.set_avatar_jpeg(std::string(9000, 'j'));
  auto opened = open_invite_card(*seal_invite_card(big, kKey), kKey);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->avatar_jpeg().empty());

  auto admins = card();
  // 200 ids of 60 bytes make 12000, so some must go; the first stays.
  for (int i = 0; i < 200; ++i) admins.add_admin_user_ids(std::string(60, 'a' + i % 26));
  auto sealed = seal_invite_card(admins, kKey);
  ASSERT_TRUE(sealed);
  EXPECT_LE(sealed->size(), 8192u);
  auto back = open_invite_card(*sealed, kKey);
  ASSERT_TRUE(back);
  EXPECT_LT(back->admin_user_ids_size(), 201);
  EXPECT_EQ(back->admin_user_ids(0), "alice");

  auto huge = card();
  huge.set_name(std::string(9000, 'n'));
  // A name is not shortened, so sealing fails.
  EXPECT_EQ(seal_invite_card(huge, kKey).error().message, "invite card does not fit");
}

}  // namespace
}  // namespace orlind::proto
