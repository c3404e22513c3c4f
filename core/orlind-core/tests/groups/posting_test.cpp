/*
 * Checks the rules on who may post: may_send_verified judges a sender against the state a message
 * is bound to and the state held here, leans_on_barred tells which posts wait, check_state_ref
 * compares state references, and post_sender builds a sender from a session. Chain grows a group
 * one verified state at a time, and tests bind posts to chosen links of it. Verdicts are compared
 * as text, so the wording and which rule answers first are both pinned.
 */
#include "messenger/pipelines/groups/posting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "groups/chain_fixture.h"

namespace orlind::messenger::groups_v2 {
namespace {

using testing::bytes32;
using testing::GroupChain;
using testing::outcome;

const std::string kTopic(16, 't');
const std::string kLockedTopic(16, 'l');
const std::string kClosedTopic(16, 'c');

// states[i] holds version i + 1: the chain starts with version 1 in states[0], and each propose or
// rotate appends one more.
struct Chain : GroupChain {
  using GroupChain::GroupChain;

  // All edits go into a single new state proposed by the owner. The proposal is verified against
  // the current head before it is appended, so later steps build on a state that passed the
  // checks.
  void propose(std::vector<StateEdit> edits) {
    auto p = propose_many(head(), edits, owner.proposer());
    ASSERT_TRUE(p) << p.error().display();
    states.push_back(*verify_inner(head(), *p));
  }
  // Starts the next epoch with a fresh key; a channel must bring a new signing key too. From epoch
  // 0, e is 1, so the fillers are '1' and, for a channel, 'l'.
  void rotate() {
    const auto e = head().state.epoch() + 1;
    std::optional<std::string> key;
    if (head().state.mode() == kModeChannel) key = bytes32(static_cast<char>('k' + e));
    propose({edit::NewEpoch{e, bytes32(static_cast<char>('0' + e)), key}});
  }
  // The certificate is issued by the admin against the first state and runs from epoch 0 to 100.
  // With visible false, a group still waits for the member's consent, while the channel cases
  // below pass with it.
  MemberSender as_member(bool visible = true) const {
    return {member.user, 1, member.key(),
            issue_cert(states[0], member.user, false, visible, 0, 100, admin.proposer())};
  }
  // Carries no certificate: an admin's right comes from the state's admin list. Once off that
  // list, the same sender is refused for lacking a certificate.
  MemberSender as_admin() const { return {admin.user, 1, admin.key(), std::nullopt}; }
};

std::vector<v1::GroupTopic> topics() {
  std::vector<v1::GroupTopic> out(3);
  out[0].set_topic_id(kTopic);
  out[0].set_title("open");
  out[1].set_topic_id(kLockedTopic);
  out[1].set_title("locked");
  out[1].set_locked(true);
  out[2].set_topic_id(kClosedTopic);
  out[2].set_title("closed");
  out[2].set_closed(true);
  return out;
}

TEST(PostingRights, WhoMayPostWhat) {
  Chain group;
  group.propose({edit::SetTopics{topics(), true}});
  Chain channel(kModeChannel);
  const std::string csk = channel.head().state.csk_ed25519();
  Chain owing;  // an admin lost a device: the next state must rotate
  // The new list names only the owner, which drops the admin. No rotate() follows, so the new
  // epoch stays owed for the cases that use this chain.
  owing.propose({edit::SetAdmins{{{"owner", {owing.owner.key()}, true}}}});

  struct Case {
    const char* what;
    const Chain* chain;
    // Built only when the case runs, so that each case gets its own copy to alter.
    std::function<PostSender()> sender;
    std::int32_t kind;
    std::string topic;
    bool in_thread;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"member message", &group, [&] { return PostSender{group.as_member()}; }, kMessagePost, "",
       false, "ok"},
      {"member without certificate", &group,
       [&] {
         return PostSender{MemberSender{"member", 1, group.member.key(), {}}};
       },
       kMessagePost, "", false, "not allowed: no membership certificate"},
      {"someone else's certificate", &group,
       [&] {
         auto m = group.as_member();
         // The certificate still names the original member, so it no longer matches the sender.
         m.user_id = "other";
         return PostSender{m};
       },
       kMessagePost, "", false, "not allowed: the certificate is someone else's"},
      {"forged certificate", &group,
       [&] {
         auto m = group.as_member();
         // Altering a field after issue breaks the signature, although the sender and the rest
         // stay the same.
         m.cert->set_epoch_to(200);
         return PostSender{m};
       },
       kMessagePost, "", false, "certificate refused: signature"},
      {"member not yet shown", &group, [&] { return PostSender{group.as_member(false)}; },
       kMessagePost, "", false, "not allowed: waiting for the member's consent"},
      {"member in a locked topic", &group, [&] { return PostSender{group.as_member()}; },
       kMessagePost, kLockedTopic, false, "not allowed: only admins post in this topic"},
      {"admin in a locked topic", &group, [&] { return PostSender{group.as_admin()}; },
       kMessagePost, kLockedTopic, false, "ok"},
      {"closed topic, even the admin", &group, [&] { return PostSender{group.as_admin()}; },
       kMessagePost, kClosedTopic, false, "not allowed: the topic is closed"},
      {"unknown topic", &group, [&] { return PostSender{group.as_member()}; }, kMessagePost,
       std::string(16, 'u'), false, "not allowed: unknown topic"},
      {"topics off", &channel, [&] { return PostSender{channel.as_admin()}; }, kMessagePost, kTopic,
       false, "not allowed: topics are off"},
      {"comment outside a thread", &group, [&] { return PostSender{group.as_member()}; },
       kCommentPost, "", false, "not allowed: a comment belongs in a thread"},
      {"comment in a group thread", &group, [&] { return PostSender{group.as_member()}; },
       kCommentPost, "", true, "ok"},
      {"comment in a channel without comments", &channel,
       [&] { return PostSender{channel.as_member(false)}; }, kCommentPost, "", true,
       "not allowed: comments are off"},
      {"member reaction in a channel", &channel,
       [&] { return PostSender{channel.as_member(false)}; }, kReactionPost, "", false, "ok"},
      {"member message in a channel", &channel,
       [&] { return PostSender{channel.as_member(false)}; }, kMessagePost, "", false,
       "not allowed: only admins post in a channel"},
      {"member channel post", &group, [&] { return PostSender{group.as_member()}; }, kChannelPost,
       "", false, "not allowed: only admins post"},
      {"channel key post", &channel, [&] { return PostSender{ChannelKeySender{csk}}; },
       kChannelPost, "", false, "ok"},
      {"channel key comment", &channel, [&] { return PostSender{ChannelKeySender{csk}}; },
       kCommentPost, "", true, "not allowed: the channel key signs posts only"},
      {"channel key control post", &channel, [&] { return PostSender{ChannelKeySender{csk}}; },
       kControlPost, "", false, "not allowed: the channel key signs posts only"},
      {"another channel key", &channel, [&] { return PostSender{ChannelKeySender{bytes32('x')}}; },
       kChannelPost, "", false, "not allowed: not this channel's signing key"},
      {"channel key in a group", &group, [&] { return PostSender{ChannelKeySender{csk}}; },
       kChannelPost, "", false, "not allowed: not this channel's signing key"},
      {"owner while a rotation is owed", &owing,
       [&] {
         return PostSender{MemberSender{"owner", 1, owing.owner.key(), {}}};
       },
       kMessagePost, "", false, "not allowed: waiting for the new epoch"},
      {"owner's control post while a rotation is owed", &owing,
       [&] {
         // Same sender as in the case before; only the kind differs. Control posts pass while a
         // rotation is owed, ordinary messages do not.
         return PostSender{MemberSender{"owner", 1, owing.owner.key(), {}}};
       },
       kControlPost, "", false, "ok"},
      {"removed admin", &owing, [&] { return PostSender{owing.as_admin()}; }, kMessagePost, "",
       false, "not allowed: no membership certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto& held = c.chain->head();
    // Bound and held are the same state at its own epoch, so the rules on age, forks and epochs
    // cannot answer and only the sender's rights decide.
    PostContext ctx{&held, &held, held.state.epoch()};
    EXPECT_EQ(outcome(may_send_verified(ctx, c.chain->lookup(), c.sender(), c.kind, c.topic,
                                        c.in_thread)),
              c.expected);
  }
}

// A key whose device left its user's list acts for nobody: neither its own posts nor the
// certificates it issued count, and the intake sets such posts aside. A key merely missing
// from the lists, or another key barred, changes nothing.
TEST(PostingRights, ABarredKeysPostsAndCertificatesDoNotCount) {
  Chain c;
  const std::string admin = c.admin.key();
  const std::string owner = c.owner.key();
  // The same member with a certificate issued by the owner, to show that barring the admin touches
  // only what the admin signed.
  auto by_owner = [&] {
    auto m = c.as_member();
    m.cert = issue_cert(c.states[0], c.member.user, false, true, 0, 100, c.owner.proposer());
    return m;
  };
  // The signature is checked before the bar. A forged certificate that names a barred admin is
  // therefore refused for good and not set aside to wait.
  auto forged = [&] {
    auto m = c.as_member();
    m.cert->set_epoch_to(200);
    return m;
  };
  struct Case {
    const char* what;
    std::function<MemberSender()> sender;
    std::vector<std::string> barred;
    std::string expected;
    // The expected answer of leans_on_barred: true only when the refusal rests on a barred key and
    // could change with the list.
    bool waits;
  };
  const std::vector<Case> cases = {
      {"certificate by a barred admin",
       [&] { return c.as_member(); },
       {admin},
       "certificate refused: the issuer's device left its user's list",
       true},
      {"certificate by an admin no list bars", [&] { return c.as_member(); }, {}, "ok", false},
      {"certificate by another admin than the barred one", by_owner, {admin}, "ok", false},
      {"forged certificate naming a barred admin",
       forged,
       {admin},
       "certificate refused: signature",
       false},
      {"a barred admin's own post",
       [&] { return c.as_admin(); },
       {admin},
       "not allowed: the sender's device left its user's list",
       true},
      {"an admin's post while another key is barred",
       [&] { return c.as_admin(); },
       {owner},
       "ok",
       false},
  };
  const auto& held = c.head();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const PostSender sender{k.sender()};
    // The age limit is spelled out at its default only because the barred keys come after it in
    // the initializer.
    PostContext ctx{&held, &held, held.state.epoch(), kDefaultMaxAge, k.barred};
    EXPECT_EQ(outcome(may_send_verified(ctx, c.lookup(), sender, kMessagePost, "", false)),
              k.expected);
    EXPECT_EQ(leans_on_barred(held, sender, k.barred), k.waits);
  }
}

TEST(PostingRights, TheEffectiveState) {
  Chain c;
  for (int i = 0; i < 17; ++i) c.propose({edit::SetName{"n" + std::to_string(i)}});  // v2..v18
  // The certificate has to come from the chain being judged, so this pointer is moved whenever a
  // test switches chains.
  const Chain* on = &c;  // whose member posts
  auto judge = [&](const GroupV2State& bound, const GroupV2State& held, std::uint64_t epoch,
                   const StateLookup& lookup) {
    return outcome(may_send_verified({&bound, &held, epoch}, lookup, PostSender{on->as_member()},
                                     kMessagePost, "", false));
  };
  const auto& held = c.head();
  // states[1] is version 2 and the held state is version 18, an age of 16, which is still taken.
  // states[0] on the next line is 17 back and is too old.
  EXPECT_EQ(judge(c.states[1], held, 0, c.lookup()), "ok");  // 16 back
  EXPECT_EQ(judge(c.states[0], held, 0, c.lookup()), "not allowed: the bound state is too old");
  // All states of this chain are in epoch 0, while the message claims epoch 1.
  EXPECT_EQ(judge(c.states[2], held, 1, c.lookup()),
            "not allowed: the bound state is not of the message epoch");
  EXPECT_EQ(judge(held, c.states[2], 0, c.lookup()),
            "not allowed: the bound state is newer than the held one");
  // Going from version 11 up to the held 18 needs the states between them, and without a lookup
  // they cannot be fetched. The post is refused instead of being judged on partial knowledge.
  EXPECT_EQ(judge(c.states[10], held, 0, nullptr),
            "not allowed: the states since the bound one are not known here");

  // A sibling of the held state: same version, another hash.
  auto sibling =
      propose_many(c.states[c.states.size() - 2], {edit::SetName{"other"}}, c.owner.proposer());
  ASSERT_TRUE(sibling);
  // Verified against version 17, the parent of the held state, so this is a valid version 18 in
  // its own right. That makes the refusal below one about the differing hash, not about a bad
  // state.
  auto sibling_state = verify_inner(c.states[c.states.size() - 2], *sibling);
  ASSERT_TRUE(sibling_state);
  EXPECT_EQ(judge(*sibling_state, held, 0, c.lookup()), "fork: the writer saw another state");

  // A revocation in the same epoch makes older bindings stale; a new epoch ends the walk.
  Chain r;
  on = &r;
  r.propose({edit::SetName{"a"}});
  r.propose({edit::RevokeUsers{{"spammer"}}});
  // Bound to version 2, while version 3 revokes somebody. The revoked user is not the poster: a
  // change of rights after the bound state is enough to refuse.
  EXPECT_EQ(judge(r.states[1], r.head(), 0, r.lookup()),
            "not allowed: the bound state predates a change of rights");
  Chain e;
  on = &e;
  e.propose({edit::SetName{"a"}});
  e.rotate();
  e.propose({edit::RevokeUsers{{"spammer"}}});
  // Version 3 opens epoch 1, so the walk from version 2 stops there and never reaches the
  // revocation in version 4.
  EXPECT_EQ(judge(e.states[1], e.head(), 0, e.lookup()), "ok");  // judged on version 2
  // An admin removed within the epoch.
  Chain a;
  on = &a;
  a.propose({edit::SetName{"a"}});
  a.propose({edit::SetAdmins{{{"owner", {a.owner.key()}, true}}}});
  EXPECT_EQ(judge(a.states[1], a.head(), 0, a.lookup()),
            "not allowed: the bound state predates a change of rights");
}

TEST(PostingRights, StateReferences) {
  Chain c;
  c.propose({edit::SetName{"a"}});
  c.propose({edit::SetName{"b"}});
  const auto& held = c.head();
  struct Case {
    const char* what;
    std::function<v1::GroupStateRef()> ref;
    std::string expected;
  };
  const Case cases[] = {
      {"the held state", [&] { return held.state_ref(""); }, "ok"},
      {"an older state", [&] { return c.states[0].state_ref(""); }, "ok"},
      {"a newer state",
       [&] {
         auto r = held.state_ref("");
         // The held state is version 3, so there is nothing to compare version 9 with, and even a
         // made-up hash passes.
         r.set_state_version(9);
         r.set_state_hash(bytes32('z'));
         return r;
       },
       "ok"},
      {"another hash",
       [&] {
         auto r = c.states[1].state_ref("");
         // Version 2 is known here, so its hash must match.
         r.set_state_hash(bytes32('z'));
         return r;
       },
       "fork: the writer saw another state"},
      {"another epoch",
       [&] {
         auto r = held.state_ref("");
         // Version and hash are right, but the epoch is part of the comparison as well.
         r.set_epoch(3);
         return r;
       },
       "fork: the writer saw another state"},
      {"version 0",
       [&] {
         auto r = held.state_ref("");
         // Versions start at 1, so 0 makes the reference malformed before anything is compared.
         r.set_state_version(0);
         return r;
       },
       "malformed: state reference"},
      {"short hash",
       [&] {
         auto r = held.state_ref("");
         r.set_state_hash("h");
         return r;
       },
       "malformed: state reference"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(outcome(check_state_ref(held, k.ref(), c.states)), k.expected);
  }
}

TEST(PostingRights, SenderFromTheSession) {
  crypto::megolm::DeviceSender d;
  d.user_id = "u";
  // Both bytes have the continuation bit set, so they form an unfinished varint and do not decode.
  // A certificate that is present but unreadable is an error, not the same as none.
  d.cert = std::vector<std::uint8_t>{0xFF, 0xFF};
  EXPECT_EQ(post_sender(d).error().display(), "malformed: certificate");
  // Having no certificate is acceptable at this stage, as admins post without one. Whether the
  // sender needs one is left to may_send_verified.
  d.cert.reset();
  auto s = post_sender(d);
  ASSERT_TRUE(s);
  EXPECT_FALSE(std::get<MemberSender>(*s).cert);
}

}  // namespace
}  // namespace orlind::messenger::groups_v2
