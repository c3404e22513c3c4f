// Roster changes become deltas kept in the record and control posts whose sealed part opens
// only under the roster's key.
#include "messenger/pipelines/group_engine/roster_jobs.h"

#include <gtest/gtest.h>

#include "content.pb.h"
#include "group_engine/group_fixture.h"
#include "group_log.pb.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/group_seal.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/sender_sessions.h"

namespace orlind::messenger::group_engine::test {
namespace {

using groups_v2::testing::genesis_state;
using groups_v2::testing::GroupChain;
using groups_v2::testing::sign_state;

// Three different 32-byte keys, so a part sealed under one cannot be opened by accident with
// another. kEpochKey is also the key the genesis state commits to in SetUp.
const std::string kEpochKey(32, 'k');
const std::string kRosterKey(32, 'r');
const std::string kAdminKey(32, 'a');

// Builds an add of one user. The single flag sets three things together: which roster the change
// is for, the admin mark in the body and the log it belongs to, so a change made here never mixes
// the two rosters.
RosterChange change(bool admins, const std::string& user) {
  RosterChange c;
  c.admins = admins;
  c.body.set_op(groups_v2::kRosterAdd);
  c.body.set_user_id(user);
  c.body.set_admin(admins);
  c.body.set_log(static_cast<std::int32_t>(admins ? groups_v2::RosterLog::Admin
                                                  : groups_v2::RosterLog::Member));
  return c;
}

class RosterJobsTest : public GroupEngineTest {
 protected:
  // The link answers a group keys upload with a plain ok and leaves other frames without an
  // answer. The commitment to kEpochKey has to be in the state before it is signed, because the
  // signature covers the finished state. The record then holds that same genesis, and state holds
  // its verified form.
  void SetUp() override {
    attach([](const v1::ClientFrame& f, FakeLink& l) {
      if (!f.has_group_keys_upload()) return;
      auto a = answer_to(f);
      a.mutable_group_control_ok();
      l.push(std::move(a));
    });
    auto s = genesis_state(chain.owner, {&chain.admin});
    s.set_epoch_commitment(group_keys::epoch_commitment(kEpochKey, kGroupId, 0));
    auto signed_state = sign_state(s, chain.owner);
    state = *groups_v2::verify_genesis(signed_state, chain.owner.key());
    save(record_of({signed_state}));
  }
  // The roster key is written on each call, while the flags leave out the epoch key or the admin
  // key. A fresh V2Keys is saved, so a key kept by an earlier call does not carry over into the
  // next case.
  void keep_keys(bool epoch_key, bool admin_key) {
    group_log::V2Keys keys;
    if (epoch_key) keys.epochs[0].k_e = crypto::SecretBytes::from_text(kEpochKey);
    keys.roster_key = crypto::SecretBytes::from_text(kRosterKey);
    if (admin_key) keys.admin_key = crypto::SecretBytes::from_text(kAdminKey);
    auto db = engine().shared().db();
    ASSERT_TRUE(keys.save(*db, kChat));
  }
  // Member, admin, member: the admin change sits in the middle, so the tests can tell the order of
  // the posts (one per change) from the grouping in the record (two member deltas, one admin
  // delta).
  std::vector<RosterChange> batch() {
    return {change(false, "m1"), change(true, "a1"), change(false, "m2")};
  }

  GroupChain chain;
  GroupV2State state;
  Gv2 gv2;
};

TEST_F(RosterJobsTest, EachChangeIsKeptThenPostedSealedForItsRoster) {
  keep_keys(true, true);
  auto jobs = roster_jobs(engine(), gv2, kChat, state, batch());
  ASSERT_TRUE(jobs) << jobs.error().text();
  ASSERT_EQ(jobs->size(), 3u);
  const auto record = load();
  ASSERT_EQ(record->member_deltas.size(), 2u);
  ASSERT_EQ(record->admin_deltas.size(), 1u);

  // A member holding the epoch key and the roster keys reads each post back.
  auto key =
      *group_keys::EpochKey::from_bytes(kGroupId, 0, kEpochKey, state.state.epoch_commitment());
  // Lives outside the loop because a post need not carry a sealed announcement. Later posts are
  // decrypted with the session taken from an earlier one, and the first post must bring one or the
  // check below fails.
  std::optional<crypto::megolm::InboundSenderSession> session;
  // The record keeps the deltas in two lists, so they are woven together again in batch order: m1,
  // a1, m2.
  const std::vector<std::string> expected = {record->member_deltas[0], record->admin_deltas[0],
                                             record->member_deltas[1]};
  for (std::size_t i = 0; i < jobs->size(); ++i) {
    SCOPED_TRACE(i);
    const auto& job = (*jobs)[i];
    ASSERT_EQ(job.kind, group_log::Job::Kind::Post);
    v1::GroupPost post;
    ASSERT_TRUE(post.ParseFromString(job.payload));
    EXPECT_EQ(post.kind(), v1::Control);
    EXPECT_EQ(post.group_id(), kGroupId);
    EXPECT_EQ(post.envelope_id().size(), 16u);
    v1::GroupCiphertext c;
    ASSERT_TRUE(c.ParseFromString(post.ciphertext()));
    if (!c.sealed_announcement().empty()) {
      auto plain = key.open(c.sealed_announcement());
      ASSERT_TRUE(plain);
      v1::GroupSenderKey announcement;
      ASSERT_TRUE(announcement.ParseFromArray(plain->data(), static_cast<int>(plain->size())));
      session.emplace(*group_keys::inbound_from_announcement(announcement, std::nullopt));
    }
    ASSERT_TRUE(session);
    auto opened = group_keys::decrypt(*session, c.megolm());
    ASSERT_TRUE(opened);
    v1::GroupPlaintext p;
    ASSERT_TRUE(
        p.ParseFromArray(opened->plaintext.data(), static_cast<int>(opened->plaintext.size())));
    EXPECT_FALSE(p.has_content());
    const bool admin_part = i == 1;
    const std::string& sealed = admin_part ? p.admin_sealed() : p.roster_sealed();
    // A post fills just the field of its own roster, and the other one stays empty.
    EXPECT_TRUE((admin_part ? p.roster_sealed() : p.admin_sealed()).empty());
    // Label and group id are the right ones here and only the key is swapped, so a failure to open
    // comes from the key alone.
    EXPECT_FALSE(group_log::open(admin_part ? kRosterKey : kAdminKey,
                                 admin_part ? "admin-roster" : "member-roster", kGroupId, sealed))
        << "the other roster's key does not open it";
    auto inner = group_log::open(admin_part ? kAdminKey : kRosterKey,
                                 admin_part ? "admin-roster" : "member-roster", kGroupId, sealed);
    ASSERT_TRUE(inner);
    v1::Content content;
    ASSERT_TRUE(content.ParseFromArray(inner->data(), static_cast<int>(inner->size())));
    // Compared as bytes: the delta that is posted is the very one kept in the record.
    EXPECT_EQ(content.group_roster_delta().SerializeAsString(), expected[i]);
  }
}

// Shows how far a batch gets before a missing key stops it. Without the epoch key the record stays
// empty. Without the admin key the record already holds all three deltas (2 member, 1 admin) when
// the call fails.
TEST_F(RosterJobsTest, MissingKeysFailAtTheirStep) {
  struct Case {
    const char* name;
    bool epoch_key, admin_key;
    const char* error;
    std::size_t member_deltas, admin_deltas;
  } cases[] = {
      {"no epoch key: nothing is built or kept", false, true, "protocol: no epoch key", 0, 0},
      {"no admin key: the deltas are kept, nothing is posted", true, false,
       "protocol: no roster key", 2, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases share one database and one gv2, so the deltas are emptied and the caches cleared
    // first. Otherwise keys cached by an earlier case could hide the missing one.
    auto r = load();
    r->admin_deltas.clear();
    r->member_deltas.clear();
    save(*r);
    gv2.clear_caches();
    keep_keys(k.epoch_key, k.admin_key);
    auto jobs = roster_jobs(engine(), gv2, kChat, state, batch());
    ASSERT_FALSE(jobs);
    EXPECT_EQ(jobs.error().text(), k.error);
    EXPECT_EQ(load()->member_deltas.size(), k.member_deltas);
    EXPECT_EQ(load()->admin_deltas.size(), k.admin_deltas);
  }
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
