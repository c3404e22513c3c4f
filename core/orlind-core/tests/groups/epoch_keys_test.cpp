/*
 * Checks the keys of one group epoch: the commitment tying key bytes to a group and epoch, sealing
 * under the key, wrapping payloads for members, and the link back to the preceding epoch. The
 * sealing and wrapping tests start from epoch_key, which passes through the same commitment check
 * that the first test probes. A member finds its wrap by computing a blinded id from its secret,
 * the ephemeral public key, the group and the epoch, then unwraps it. History links run backwards:
 * the history key of epoch 1 opens a box holding both keys of epoch 0.
 */
#include "messenger/pipelines/groups/epoch_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "group_keys.pb.h"

namespace orlind::messenger::group_keys {
namespace {

const std::string kGroup(16, 'G');
const std::string kKeyBytes(32, 'e');

// Dereferences the result unchecked, so the key must be 32 bytes. The commitment is computed from
// the same key, group and epoch, and therefore matches.
EpochKey epoch_key(std::uint64_t epoch, const std::string& key = kKeyBytes) {
  return *EpochKey::from_bytes(kGroup, epoch, key, epoch_commitment(key, kGroup, epoch));
}

TEST(EpochKeys, CommitmentBindsGroupAndEpoch) {
  const auto c5 = epoch_commitment(kKeyBytes, kGroup, 5);
  EXPECT_TRUE(EpochKey::from_bytes(kGroup, 5, kKeyBytes, c5));
  EXPECT_EQ(EpochKey::from_bytes(kGroup, 6, kKeyBytes, c5).error().kind,
            GroupKeyError::Kind::CommitmentMismatch);
  EXPECT_EQ(EpochKey::from_bytes(std::string(16, 'H'), 5, kKeyBytes, c5).error().kind,
            GroupKeyError::Kind::CommitmentMismatch);
  // Length is judged before the commitment: 31 bytes give a malformed error, not a mismatch.
  EXPECT_EQ(EpochKey::from_bytes(kGroup, 5, kKeyBytes.substr(1), c5).error(),
            malformed("epoch key"));
  // Rebuilds the committed message by hand to pin its layout: 20 bytes of label, 16 of group id
  // and 8 of epoch make 44. Any change here would stop existing commitments from matching.
  std::string msg = "orlind/gek-commit/v1" + kGroup;
  put_u64(msg, 5);
  EXPECT_EQ(msg.size(), 44u);
  EXPECT_EQ(c5, hmac32(kKeyBytes, {msg}));
}

TEST(EpochKeys, SealIsPerEpoch) {
  const auto k5 = epoch_key(5);
  EXPECT_EQ(k5.seal_aad().size(), 56u);
  const auto box = k5.seal("announcement");
  auto opened = k5.open(box);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->as_text(), "announcement");
  // The epoch 6 key has the same 32 bytes as k5, so this refusal comes from the epoch being bound
  // into the seal.
  EXPECT_EQ(epoch_key(6).open(box).error().kind, GroupKeyError::Kind::WrapDoesNotOpen);
  EXPECT_EQ(k5.open(box.substr(0, 40)).error(), malformed("sealed box"));
}

// Naming only the user leaves the secret to its default initializer, so each member gets a fresh
// random one. The recipient carries just the public half.
struct Member {
  std::string user;
  std::string secret = random(32);
  WrapRecipient recipient() const { return {user, x25519_public(secret)}; }
};

TEST(EpochKeys, WrapsOpenOnlyForTheirMember) {
  const auto key = epoch_key(3);
  // Choosing the ephemeral secret here lets the test predict the public key that wrapping returns.
  const std::string eph = random(32);
  const Member alice{"alice"}, bob{"bob"};
  std::vector<std::pair<WrapRecipient, crypto::SecretBytes>> payloads;
  // 471 bytes is the largest payload accepted; its wrap comes to exactly 512 bytes, which is also
  // the longest wrap that unwrapping takes.
  payloads.emplace_back(alice.recipient(), crypto::SecretBytes::from_text(std::string(471, 'a')));
  payloads.emplace_back(bob.recipient(), crypto::SecretBytes::from_text("for bob"));
  auto wrapped = key.wrap_payloads_with(eph, payloads);
  ASSERT_TRUE(wrapped);
  const auto& [wraps, eph_public] = *wrapped;
  EXPECT_EQ(eph_public, x25519_public(eph));
  ASSERT_EQ(wraps.size(), 2u);

  for (const Member* m : {&alice, &bob}) {
    SCOPED_TRACE(m->user);
    auto blind = blinded_user_id(m->secret, eph_public, kGroup, 3);
    ASSERT_TRUE(blind);
    EXPECT_NE(*blind, *blinded_user_id(m->secret, eph_public, kGroup, 4));
    const v1::GroupKeyWrap* mine = nullptr;
    // Wraps come back in random order, so a member's own is found by its blinded id and not by
    // index.
    for (const auto& w : wraps)
      if (w.blinded_user_id() == *blind) mine = &w;
    ASSERT_NE(mine, nullptr);
    auto payload = unwrap_payload(m->secret, m->user, kGroup, 3, eph_public, mine->wrap());
    ASSERT_TRUE(payload);
    if (m == &alice) {
      EXPECT_EQ(mine->wrap().size(), 512u);
      EXPECT_EQ(payload->as_text(), std::string(471, 'a'));
    } else {
      EXPECT_EQ(payload->as_text(), "for bob");
    }
    // A user id one byte off, or the other member's secret: the wrap does not open.
    EXPECT_EQ(
        unwrap_payload(m->secret, m->user + "x", kGroup, 3, eph_public, mine->wrap()).error().kind,
        GroupKeyError::Kind::WrapDoesNotOpen);
  }

  EXPECT_EQ(unwrap_payload(alice.secret, "alice", kGroup, 3, eph_public, std::string(513, '\x01'))
                .error(),
            malformed("wrap length"));
  EXPECT_EQ(
      unwrap_payload(alice.secret, "alice", kGroup, 3, eph_public, std::string(40, '\x01')).error(),
      malformed("wrap length"));
  // The 100-byte wrap has an acceptable length, so the call gets past that check and fails on the
  // ephemeral point.
  EXPECT_EQ(unwrap_payload(alice.secret, "alice", kGroup, 3, std::string(32, '\0'),
                           std::string(100, '\x01'))
                .error()
                .kind,
            GroupKeyError::Kind::LowOrderPoint);

  // One bad entry fails the whole call: alice's payload is still valid, yet no wraps are returned
  // for her either.
  payloads[1].second = crypto::SecretBytes::from_text(std::string(472, 'b'));
  EXPECT_EQ(key.wrap_payloads_with(eph, payloads).error(),
            malformed("membership payload too large"));
  payloads[1] = {{"low", std::string(32, '\0')}, crypto::SecretBytes::from_text("x")};
  EXPECT_EQ(key.wrap_payloads_with(eph, payloads).error().kind, GroupKeyError::Kind::LowOrderPoint);
}

TEST(EpochKeys, WrapOrderIsShuffled) {
  const auto key = epoch_key(1);
  const std::string eph = random(32);
  std::vector<Member> members;
  std::vector<std::pair<WrapRecipient, crypto::SecretBytes>> payloads;
  for (int i = 0; i < 8; ++i) {
    members.push_back({"m" + std::to_string(i)});
    payloads.emplace_back(members.back().recipient(), crypto::SecretBytes::from_text("p"));
  }
  // The ephemeral secret is reused in each round, so this member's blinded id stays the same and
  // its position can be followed.
  const std::string first_blind =
      *blinded_user_id(members[0].secret, x25519_public(eph), kGroup, 1);
  std::set<std::size_t> positions;
  // With eight places and 40 rounds, a uniform shuffle would leave the member in one place
  // throughout with a chance of 1 in 8 to the 39th, so a false failure is not a practical concern.
  for (int round = 0; round < 40; ++round) {
    auto w = key.wrap_payloads_with(eph, payloads);
    ASSERT_TRUE(w);
    for (std::size_t i = 0; i < w->first.size(); ++i)
      if (w->first[i].blinded_user_id() == first_blind) positions.insert(i);
  }
  EXPECT_GT(positions.size(), 1u);
}

TEST(EpochKeys, HistoryLinkLeadsToThePreviousEpoch) {
  const std::string e0 = random(32), h0 = random(32), h1 = random(32);
  const auto link = HistoryKey::of(kGroup, 1, h1).make_link(e0, h0);
  auto prev = HistoryKey::of(kGroup, 1, h1).open_link(link, epoch_commitment(e0, kGroup, 0));
  ASSERT_TRUE(prev);
  EXPECT_EQ(prev->first.key(), e0);
  EXPECT_EQ(prev->first.epoch(), 0u);
  EXPECT_EQ(prev->second.key(), h0);
  // The box opens here, but the commitment was made over h0 while the link holds e0 as the epoch
  // key.
  EXPECT_EQ(
      HistoryKey::of(kGroup, 1, h1).open_link(link, epoch_commitment(h0, kGroup, 0)).error().kind,
      GroupKeyError::Kind::CommitmentMismatch);
  // The wrong history key fails at the box, before the commitment matters.
  EXPECT_EQ(HistoryKey::of(kGroup, 1, h0).open_link(link, "").error().kind,
            GroupKeyError::Kind::WrapDoesNotOpen);
  EXPECT_EQ(HistoryKey::of(kGroup, 0, h1).open_link(link, "").error(),
            malformed("no epoch before 0"));
  // A box under the right key whose plaintext is not two keys.
  const auto k = hkdf32("orlind/history/v1", h1, [] {
    std::string info = "link" + kGroup;
    put_u64(info, 1);
    return info;
  }());
  std::string ad = "orlind/history-link/v1" + kGroup;
  put_u64(ad, 1);
  // The key and associated data are rebuilt exactly, so this box does open. Its 63 bytes are one
  // short of two 32-byte keys, which leaves the length check as the only reason to refuse it.
  const auto short_link = seal_with_nonce(text_of(k), ad, std::string(63, 'x'), random(24));
  EXPECT_EQ(HistoryKey::of(kGroup, 1, h1).open_link(short_link, "").error(),
            malformed("history link"));
  // Unchecked, for a holder without the previous commitment: the same keys, the same refusals.
  auto raw = HistoryKey::of(kGroup, 1, h1).open_link_unchecked(link);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->first.as_text(), e0);
  EXPECT_EQ(raw->second.as_text(), h0);
  EXPECT_EQ(HistoryKey::of(kGroup, 1, h0).open_link_unchecked(link).error().kind,
            GroupKeyError::Kind::WrapDoesNotOpen);
  EXPECT_EQ(HistoryKey::of(kGroup, 1, h1).open_link_unchecked(short_link).error(),
            malformed("history link"));
}

}  // namespace
}  // namespace orlind::messenger::group_keys
