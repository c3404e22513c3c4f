/*
 * Checks what an invite link's secret yields: a join token known by its hash, a proof that also
 * depends on a user id and a second key, and a slot carrying the epoch and state keys. Slots are
 * sealed under a key derived from the secret, group and epoch, and opening one also checks the
 * content inside.
 */
#include "messenger/pipelines/groups/group_links.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/hash.h"
#include "group_keys.pb.h"
#include "messenger/pipelines/groups/group_keys.h"
#include "messenger/pipelines/groups/group_seal.h"
#include "proto/codec.h"

namespace orlind::messenger::group_log {
namespace {

const std::string kSecret(32, 's');
const std::string kGroup(16, 'G');

TEST(GroupLinks, TokenAndProof) {
  const auto token = hkdf_invite(kSecret, "join");
  // The token is derived from the secret under its own label and then hashed, so the hash reveals
  // neither of them.
  const auto d = crypto::sha256(token.view());
  EXPECT_EQ(join_token_hash(kSecret), std::string(d.begin(), d.end()));
  EXPECT_NE(join_token_hash(kSecret), join_token_hash(std::string(32, 't')));

  const std::string agk(32, 'k');
  const auto k = hkdf_invite(kSecret, "proof");
  // The user id goes in behind a four-byte length, followed by the other key. The literal is split
  // because "\x01a" would be read as the single byte 0x1A.
  EXPECT_EQ(join_proof(kSecret, "a", agk),
            group_keys::hmac32(group_keys::text_of(k), {std::string("\0\0\0\x01"
                                                                    "a",
                                                                    5) +
                                                        agk}));
  EXPECT_NE(join_proof(kSecret, "a", agk), join_proof(kSecret, "b", agk));
  EXPECT_NE(join_proof(kSecret, "a", agk), join_proof(kSecret, "a", std::string(32, 'j')));
  // The epoch takes the last eight bytes, highest byte first, after 20 others.
  EXPECT_EQ(link_slot_info(kGroup, 1).substr(20), std::string("\0\0\0\0\0\0\0\x01", 8));
  EXPECT_EQ(link_slot_info(kGroup, 1).size(), 28u);
}

TEST(GroupLinks, LinkSlots) {
  const std::string ek(32, 'e'), sk(32, 'k');
  const auto sealed = seal_link_slot(kSecret, kGroup, 7, ek, sk);
  auto opened = open_link_slot(kSecret, kGroup, 7, sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(group_keys::text_of(opened->epoch_key), ek);
  EXPECT_EQ(group_keys::text_of(opened->state_key), sk);
  EXPECT_FALSE(open_link_slot(kSecret, kGroup, 8, sealed));
  EXPECT_FALSE(open_link_slot(std::string(32, 'x'), kGroup, 7, sealed));
  EXPECT_FALSE(open_link_slot(kSecret, std::string(16, 'H'), 7, sealed));
  EXPECT_FALSE(open_link_slot(kSecret, kGroup, 7, sealed.substr(0, 40)));

  // Sealed under epoch 7's key but naming epoch 8, or with a short state key: none.
  auto raw = [&](std::uint64_t named, std::string state_key) {
    v1::GroupLinkSlot slot;
    slot.set_epoch(named);
    slot.set_epoch_key(ek);
    slot.set_state_key(std::move(state_key));
    const auto key = link_slot_key(kSecret, kGroup, 7);
    return seal(group_keys::text_of(key), "link-slot", kGroup, proto::encode(slot));
  };
  // The matching slot must open, or the two refusals below could be due to the way the lambda
  // seals.
  EXPECT_TRUE(open_link_slot(kSecret, kGroup, 7, raw(7, sk)));
  EXPECT_FALSE(open_link_slot(kSecret, kGroup, 7, raw(8, sk)));
  EXPECT_FALSE(open_link_slot(kSecret, kGroup, 7, raw(7, std::string(31, 'k'))));
  const auto key = link_slot_key(kSecret, kGroup, 7);
  // Authentic but not a decodable message, so a box that opens is not enough.
  EXPECT_FALSE(open_link_slot(kSecret, kGroup, 7,
                              seal(group_keys::text_of(key), "link-slot", kGroup, "\xFF\xFF")));
}

}  // namespace
}  // namespace orlind::messenger::group_log
