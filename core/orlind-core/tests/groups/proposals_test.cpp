/*
 * Drives a group through a chain of signed public states and checks which proposals, certificates
 * and consents are accepted. Group::propose builds a state on the current head, verifies it and
 * appends it, so the tests depend on call order, and a refused proposal leaves the head where it
 * was. The certificate tests judge one certificate against such a chain, reaching older states
 * through a lookup by version. The consent tests check a signed answer to one mode switch and find
 * that switch's version in the chain.
 */
#include "messenger/pipelines/groups/proposals.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "groups/chain_fixture.h"
#include "group_keys.pb.h"

namespace orlind::messenger::groups_v2 {
namespace {

using testing::bytes32;
using testing::Device;
using testing::GroupChain;
using testing::outcome;

struct Group : GroupChain {
  using GroupChain::GroupChain;

  // Proposes and, when the proposal passes, takes it as the new head.
  Result<v1::PublicGroupState> propose(const Device& by, std::vector<StateEdit> edits) {
    // Passing the proposer to verify_inner is what lets a member's own proposal through; without
    // it a member's state is refused.
    const Proposer proposer = by.proposer();
    auto p = propose_many(head(), edits, proposer);
    if (p) states.push_back(*verify_inner(head(), *p, &proposer));
    return p;
  }
};

// The new epoch is one above the given state's, with a fill letter that follows the old one: from
// epoch 0 it gives epoch 1 and 'a'. Pass the current head, since an older state would repeat an
// epoch number.
edit::NewEpoch epoch_edit(const GroupV2State& s, std::optional<std::string> key = {}) {
  return {s.state.epoch() + 1, bytes32(static_cast<char>('a' + s.state.epoch())), key};
}

TEST(GroupProposals, EditsBecomeAVerifiedSuccessor) {
  Group g;
  // The whole batch makes one new version. Edits apply in order, so the second name wins, and both
  // name edits share a single change record.
  auto p = g.propose(g.admin, {edit::SetName{"First"}, edit::SetName{"Second"},
                               edit::SetInvite{"inv", true}, edit::SetPalette{{"+", "-"}}});
  ASSERT_TRUE(p) << outcome(p);
  const auto& s = g.head().state;
  EXPECT_EQ(s.name(), "Second");
  EXPECT_EQ(s.version(), 2u);
  EXPECT_EQ(s.previous_hash(), g.states[0].hash);
  EXPECT_EQ(s.actor_user_id(), "admin");
  EXPECT_EQ(s.actor_ed25519(), g.admin.key());
  ASSERT_EQ(s.changes_size(), 3);
  // Change records do not follow the order of the edits: the invite was given before the palette,
  // yet settings come first.
  EXPECT_EQ(s.changes(0).kind(), kName);
  EXPECT_EQ(s.changes(1).kind(), kSettings);  // the palette counts as a setting
  EXPECT_EQ(s.changes(2).kind(), kInvite);

  // Another member's device verifies the published bytes without a proposer.
  EXPECT_TRUE(verify_inner(g.states[0], *p));
}

TEST(GroupProposals, AdminsKeepTheirSinceVersionAndOwnershipFollowsTheFlag) {
  Group g;
  const Device fresh{"fresh"};
  // The edit gives the complete new admin list. admin was already listed at version 1 and keeps
  // that number, while fresh first appears in version 2.
  auto p = g.propose(g.owner, {edit::SetAdmins{{{"owner", {g.owner.key()}, true},
                                                {"admin", {g.admin.key()}, false},
                                                {"fresh", {fresh.key()}, false}}}});
  ASSERT_TRUE(p) << outcome(p);
  ASSERT_EQ(g.head().state.admins_size(), 3);
  EXPECT_EQ(g.head().state.admins(1).since_version(), 1u);
  EXPECT_EQ(g.head().state.admins(2).since_version(), 2u);

  EXPECT_EQ(outcome(g.propose(g.owner, {edit::SetAdmins{{{"owner", {g.owner.key()}, true},
                                                         {"admin", {g.admin.key()}, true}}}})),
            "malformed: exactly one owner");
  // The owner hands on and leaves in one step.
  EXPECT_EQ(outcome(g.propose(g.owner, {edit::SetAdmins{{{"admin", {g.admin.key()}, true},
                                                         {"fresh", {fresh.key()}, false}}},
                                        epoch_edit(g.head())})),
            "ok");
  // The owner id comes from the flagged list entry, although this state was signed by the owner
  // who left.
  EXPECT_EQ(g.head().state.owner_user_id(), "admin");
}

TEST(GroupProposals, MemberProposalsFollowTheMemberRules) {
  Group g;
  EXPECT_EQ(outcome(g.propose(g.member, {edit::SetName{"By a member"}})), "ok");
  EXPECT_EQ(outcome(g.propose(g.member, {edit::SetInvite{"x", true}})),
            "not allowed: only admins change that");
  // The member's state is judged by others without a proposer: refused.
  Group h;
  // Calls propose_many directly, because Group::propose would hand the proposer on to
  // verify_inner.
  auto p = propose_many(h.head(), {edit::SetName{"x"}}, h.member.proposer());
  ASSERT_TRUE(p);
  EXPECT_FALSE(verify_inner(h.head(), *p));

  Group channel(kModeChannel);
  EXPECT_EQ(outcome(channel.propose(channel.member, {edit::SetName{"x"}})),
            "not allowed: only admins edit a channel");
}

TEST(GroupProposals, ModeRevocationAndEpochEdits) {
  Group g(kModeChannel);
  const std::string old_key = g.head().state.csk_ed25519();
  // Leaving channel mode clears the signing key, and going back does not restore it. The key
  // arrives with a later epoch edit.
  ASSERT_TRUE(g.propose(g.owner, {edit::SetMode{kModeGroup}}));
  EXPECT_TRUE(g.head().state.csk_ed25519().empty());
  ASSERT_TRUE(g.propose(g.owner, {epoch_edit(g.head())}));
  ASSERT_TRUE(g.propose(g.owner, {edit::SetMode{kModeChannel}}));
  EXPECT_TRUE(g.head().state.csk_ed25519().empty());
  // The refusal keeps the head in place, so the following epoch_edit asks for the same epoch
  // number, this time with a key.
  EXPECT_EQ(outcome(g.propose(g.owner, {epoch_edit(g.head())})),
            "not allowed: a channel needs its signing key");
  ASSERT_TRUE(g.propose(g.owner, {epoch_edit(g.head(), bytes32('k'))}));
  EXPECT_EQ(g.head().state.csk_ed25519(), bytes32('k'));

  Group r;
  // Revoked users form a set: x, y and then y, z give three ids. Unrevoking y keeps x and z in
  // order, and an id that is not listed is passed over without an error.
  ASSERT_TRUE(r.propose(r.owner, {edit::RevokeUsers{{"x", "y"}}}));
  ASSERT_TRUE(r.propose(r.owner, {edit::RevokeUsers{{"y", "z"}}}));
  EXPECT_EQ(r.head().state.revoked_user_ids_size(), 3);
  ASSERT_TRUE(r.propose(r.owner, {edit::UnrevokeUsers{{"y", "unknown"}}}));
  ASSERT_EQ(r.head().state.revoked_user_ids_size(), 2);
  EXPECT_EQ(r.head().state.revoked_user_ids(0), "x");
  EXPECT_EQ(r.head().state.revoked_user_ids(1), "z");
}

// Pins the exact bytes that a certificate signature covers, so a changed field order or width
// shows up here.
TEST(GroupCerts, BytesLayout) {
  v1::GroupCert c;
  c.set_group_id(std::string(16, 'G'));
  c.set_user_id("UU");
  c.set_visible(true);
  c.set_epoch_from(3);
  c.set_epoch_to(5);
  c.set_state_version(7);
  c.set_issued_ms(1000);
  c.set_issuer_ed25519(bytes32('K'));
  std::string expected = "orlind/group-cert/v1";
  // Strings carry a 4-byte big-endian length. The explicit sizes keep the zero bytes, which would
  // end a plain C string at once.
  expected += std::string("\0\0\0\x10", 4) + std::string(16, 'G');
  expected += std::string("\0\0\0\x02", 4) + "UU";
  // visible is the only flag set above, so the 1 shows that it is the second flag byte.
  expected += std::string("\x00\x01", 2);
  // Each number takes eight bytes, highest first: 1000 is 0x3E8 and ends in 03 E8 after six zero
  // bytes.
  for (std::uint64_t v : {3u, 5u, 7u, 1000u})
    for (int i = 7; i >= 0; --i) expected.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  expected += std::string("\0\0\0\x20", 4) + bytes32('K');
  // Label 20, group id 20, user 6, flags 2, four numbers 32 and issuer key 36 add up to 116.
  EXPECT_EQ(cert_bytes(c).size(), 116u);
  EXPECT_EQ(cert_bytes(c), expected);
}

TEST(GroupCerts, Verification) {
  // The admin issues at version 1 (epoch 0); the chain moves to epoch 8, then the owner
  // removes the admin in the state that starts epoch 9.
  Group g;
  const auto cert = issue_cert(g.head(), "member", false, true, 0, 20, g.admin.proposer());
  ASSERT_TRUE(g.propose(g.owner, {edit::NewEpoch{8, bytes32('8'), {}}}));
  ASSERT_TRUE(g.propose(g.owner, {edit::SetAdmins{{{"owner", {g.owner.key()}, true}}},
                                  edit::NewEpoch{9, bytes32('9'), {}}}));
  ASSERT_TRUE(g.propose(g.owner, {edit::RevokeUsers{{"gone"}}}));
  const auto& eff = g.head();

  // The removal takes effect with epoch 9, so the certificate still holds at epoch 8, even though
  // the newest state no longer lists its issuer.
  EXPECT_EQ(outcome(verify_cert(cert, eff, 8, g.lookup())), "ok");
  EXPECT_EQ(outcome(verify_cert(cert, eff, 9, g.lookup())),
            "certificate refused: the issuer was removed before this epoch");
  EXPECT_EQ(outcome(verify_cert(cert, eff, 8, nullptr)),
            "certificate refused: the issuer's state is not known here");
  // Knows the issuing state and none after it, so the check cannot tell whether the issuer was
  // removed in between.
  auto partial = [&](std::uint64_t v) -> const GroupV2State* {
    return v == 1 ? &g.states[0] : nullptr;
  };
  EXPECT_EQ(outcome(verify_cert(cert, eff, 8, partial)),
            "certificate refused: the states since the issue are not known here");

  struct Case {
    const char* what;
    std::function<void(v1::GroupCert&)> edit;
    std::uint64_t epoch;
    std::string expected;
  };
  // No row signs again after its edit, so each would also fail the signature check. A more
  // specific reason therefore shows that its check comes first: a user changed to "gone" is
  // reported as removed, while one changed to "other" gets as far as the signature. Version 9 is
  // unknown because the chain ends at version 4.
  const Case cases[] = {
      {"another group", [](auto& c) { c.set_group_id(std::string(16, 'x')); }, 8, "another group"},
      {"no user", [](auto& c) { c.clear_user_id(); }, 8, "malformed"},
      {"short signature", [](auto& c) { c.set_signature("s"); }, 8, "malformed"},
      {"before the range", [](auto& c) { c.set_epoch_from(9); }, 8,
       "the epoch is outside the certificate"},
      {"inverted range", [](auto& c) { c.set_epoch_from(10), c.set_epoch_to(2); }, 5,
       "the epoch is outside the certificate"},
      {"removed user", [](auto& c) { c.set_user_id("gone"); }, 8, "the user was removed"},
      {"version 0", [](auto& c) { c.set_state_version(0); }, 8, "unknown state version"},
      {"future version", [](auto& c) { c.set_state_version(9); }, 8, "unknown state version"},
      {"issuer never an admin", [&](auto& c) { c.set_issuer_ed25519(g.member.key()); }, 8,
       "the issuer was not an admin device then"},
      {"flag flipped", [](auto& c) { c.set_admin(true); }, 8, "signature"},
      {"user changed", [](auto& c) { c.set_user_id("other"); }, 8, "signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bad = cert;
    c.edit(bad);
    EXPECT_EQ(outcome(verify_cert(bad, eff, c.epoch, g.lookup())),
              "certificate refused: " + c.expected);
  }
}

TEST(GroupConsents, Verification) {
  const Device member{"member"};
  const std::string group(16, 'G');
  const std::string nonce(16, 'n');
  EXPECT_EQ(consent_bytes(group, 12, nonce, true).size(), 64u);
  v1::GroupConsent c;
  c.set_group_id(group);
  c.set_switch_state_version(12);
  c.set_nonce(nonce);
  c.set_stay(true);
  c.set_device_ed25519(member.key());
  c.set_signature(sign_with(member.signer(), {}, consent_bytes(group, 12, nonce, true)));
  // ok says that the consent verifies for this group, device and switch; *ok is the signed answer
  // itself.
  auto ok = verify_consent_for(c, group, member.key(), 12);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(*ok);

  struct Case {
    const char* what;
    std::function<void(v1::GroupConsent&)> edit;
    std::uint64_t switch_version;
    std::string expected;
  };
  // The "another switch" row edits nothing: the consent still names version 12, but the caller
  // asks about 14.
  const Case cases[] = {
      {"another group", [](auto& x) { x.set_group_id(std::string(16, 'H')); }, 12, "another group"},
      {"short group id", [](auto& x) { x.set_group_id("G"); }, 12, "another group"},
      {"short nonce", [](auto& x) { x.set_nonce("n"); }, 12, "malformed"},
      {"another device", [](auto& x) { x.set_device_ed25519(bytes32('d')); }, 12, "another device"},
      {"another switch", [](auto&) {}, 14, "an answer to another switch"},
      {"answer flipped", [](auto& x) { x.set_stay(false); }, 12, "signature"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto bad = c;
    k.edit(bad);
    auto r = verify_consent_for(bad, group, member.key(), k.switch_version);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "consent refused: " + k.expected);
  }
}

TEST(GroupConsents, SwitchVersionIsTheNewestChannelToGroupStep) {
  Group g(kModeChannel);
  EXPECT_EQ(switch_version(g.states), std::nullopt);
  ASSERT_TRUE(g.propose(g.owner, {edit::SetMode{kModeGroup}}));  // version 2
  ASSERT_TRUE(g.propose(g.owner, {epoch_edit(g.head())}));
  ASSERT_TRUE(g.propose(g.owner, {edit::SetMode{kModeChannel}}));
  ASSERT_TRUE(g.propose(g.owner, {epoch_edit(g.head(), bytes32('k'))}));
  // The head is a channel again at version 5, but steps into channel mode do not count, so the
  // answer is still version 2.
  EXPECT_EQ(switch_version(g.states), 2u);
  ASSERT_TRUE(g.propose(g.owner, {edit::SetMode{kModeGroup}}));  // version 6
  EXPECT_EQ(switch_version(g.states), 6u);
}

}  // namespace
}  // namespace orlind::messenger::groups_v2
