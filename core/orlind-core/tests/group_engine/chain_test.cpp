// The verified chain and the rosters through their caches: what is cached, what a broken
// entry costs, and when the rosters are folded again.
#include "messenger/pipelines/group_engine/chain.h"

#include <gtest/gtest.h>

#include "group_engine/group_fixture.h"
#include "messenger/pipelines/groups/proposals.h"

namespace orlind::messenger::group_engine::test {
namespace {

using groups_v2::testing::GroupChain;
using groups_v2::testing::sign_state;

// Exercises the chain and roster caches kept in Gv2. The fixture signs a genesis and renames that
// follow it, saves them as a record, and reads them back through chain(); the derived fixture adds
// roster deltas to its own copy of the record and folds them through rosters(). The cache outlives
// a save, so a test that changes the stored states must clear it before expecting the new ones.
class ChainTest : public GroupEngineTest {
 protected:
  // The signed genesis and `n` renames after it, each verified against the one before.
  std::vector<v1::PublicGroupState> signed_chain(std::size_t n) {
    std::vector<v1::PublicGroupState> out;
    out.push_back(sign_state(groups_v2::testing::genesis_state(g.owner, {&g.admin}), g.owner));
    // Kept beside the signed states because each proposal is made from the verified state before
    // it. With n = 1 the result holds two states, versions 1 and 2.
    std::vector<GroupV2State> verified{g.head()};
    for (std::size_t i = 0; i < n; ++i) {
      auto next = groups_v2::propose_many(verified.back(),
                                          {groups_v2::edit::SetName{"name " + std::to_string(i)}},
                                          g.owner.proposer());
      EXPECT_TRUE(next);
      out.push_back(*next);
      verified.push_back(*groups_v2::verify_inner(verified.back(), *next));
    }
    return out;
  }
  std::expected<std::vector<GroupV2State>, EngineError> read() {
    return chain(engine().shared(), gv2, kChat);
  }

  GroupChain g;
  Gv2 gv2;
};

// A missing record leaves nothing in the cache, so the record saved next is seen. Once a record
// exists, its empty chain is cached, and the two states saved afterwards appear only when the
// caches are cleared.
TEST_F(ChainTest, AMissingRecordIsReadAgainButAnEmptyOneIsCached) {
  ASSERT_TRUE(read().value().empty());
  save(record_of({}));  // a record with no states yet
  ASSERT_TRUE(read().value().empty());
  save(record_of(signed_chain(1)));
  EXPECT_TRUE(read().value().empty()) << "the empty chain stays cached";
  gv2.clear_caches();
  EXPECT_EQ(read().value().size(), 2u);
}

TEST_F(ChainTest, AGenesisThatDoesNotDecodeIsAnErrorAndNotCached) {
  auto r = record_of({});
  r.states.emplace_back("\xff\xff\xff", std::string(64, 's'));
  save(r);
  auto got = read();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "stored value failed to decrypt or decode: gv2 state");
  // With no entry left behind, a later read goes to the store again instead of taking the failure
  // for an empty chain.
  EXPECT_TRUE(gv2.chains.empty());
}

TEST_F(ChainTest, TheChainEndsBeforeTheFirstStateThatFails) {
  auto states = signed_chain(4);
  // Index 2 is version 3. Versions 1 and 2 remain; versions 4 and 5 are intact themselves but have
  // no verified state to follow.
  states[2].set_signature(std::string(64, '\0'));
  save(record_of(states));
  auto got = read();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ(got->back().state.version(), 2u);

  // A genesis signed by someone else than the owner it names gives no chain at all.
  gv2.clear_caches();
  auto forged = signed_chain(0);
  // The genesis names g.owner and carries g.admin's signature. It decodes, so the result is an
  // empty chain and not the error of a genesis that cannot be decoded.
  forged[0] = sign_state(groups_v2::testing::genesis_state(g.owner), g.admin);
  save(record_of(forged));
  EXPECT_TRUE(read().value().empty());
}

class RosterCacheTest : public ChainTest {
 protected:
  // One rename gives full two states: front() is version 1 and back() version 2, which lets a test
  // offer the rosters a chain shorter than the one a delta names.
  void SetUp() override {
    states = signed_chain(1);
    record = record_of(states);
    save(record);
    full = read().value();
  }
  // A member-log delta by the owner against `state`, added after what `r` holds.
  std::string member_add(const Roster& r, const std::string& user, const GroupV2State& state) {
    // The delta is built on the tips and head of the given roster, so a caller passes the roster
    // as folded so far to extend it. The time grows with each call, which keeps later deltas
    // later.
    v1::GroupRosterDeltaBody body;
    body.set_log(1);
    body.set_op(groups_v2::kRosterAdd);
    body.set_user_id(user);
    auto p = g.owner.proposer();
    p.now_ms = ++at;
    return groups_v2::build_delta(state, r.tips(), r.head, body, p).SerializeAsString();
  }
  // Sorted, so the tests do not depend on the order in which the roster keeps its entries.
  std::vector<std::string> users(const Roster& r) {
    std::vector<std::string> out;
    for (const auto& e : r.entries) out.push_back(e.user_id);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<v1::PublicGroupState> states;
  groups_v2::V2Record record;
  std::vector<GroupV2State> full;
  std::int64_t at = 0;
};

TEST_F(RosterCacheTest, AppendedDeltasFoldOnTopAndShrunkListsRefold) {
  Roster empty(groups_v2::RosterLog::Member);
  record.member_deltas.push_back(member_add(empty, "ann", full.back()));
  auto [a1, m1] = rosters(gv2, record, full);
  EXPECT_EQ(users(m1), std::vector<std::string>({"ann"}));

  // Each new delta builds on the roster the previous call returned, while the record only grows;
  // this is the case in which the cache may fold just the added part.
  record.member_deltas.push_back(member_add(m1, "bob", full.back()));
  auto after_bob = rosters(gv2, record, full).second;
  record.member_deltas.push_back(member_add(after_bob, "cy", full.back()));
  EXPECT_EQ(users(rosters(gv2, record, full).second),
            std::vector<std::string>({"ann", "bob", "cy"}));

  // A rewritten, shorter list must not keep what the cache folded from the longer one.
  record.member_deltas.resize(1);
  // The cache had folded three deltas and the list now has one, so it is folded from the start and
  // bob and cy disappear.
  EXPECT_EQ(users(rosters(gv2, record, full).second), std::vector<std::string>({"ann"}));
}

TEST_F(RosterCacheTest, ADeltaOfAStateNotYetHeldWaitsForTheNewTip) {
  // Holds version 1 alone, while ann's delta below names version 2.
  const std::vector<GroupV2State> genesis_only{full.front()};
  Roster empty(groups_v2::RosterLog::Member);
  record.member_deltas.push_back("not a delta");
  record.member_deltas.push_back(member_add(empty, "ann", full.back()));  // names version 2
  // The first call passes over both deltas and the second finds nothing new. The call with the
  // full chain has another tip, which folds the list from the start: ann's delta now applies, and
  // the undecodable one before it does not stop it.
  EXPECT_TRUE(rosters(gv2, record, genesis_only).second.entries.empty());
  EXPECT_TRUE(rosters(gv2, record, genesis_only).second.entries.empty())
      << "a skipped delta counts as consumed until the next refold";
  EXPECT_EQ(users(rosters(gv2, record, full).second), std::vector<std::string>({"ann"}));
}

TEST_F(RosterCacheTest, AnEmptyChainLeavesTheCacheAlone) {
  Roster empty(groups_v2::RosterLog::Member);
  record.member_deltas.push_back(member_add(empty, "ann", full.back()));
  (void)rosters(gv2, record, full);
  // The caller gets empty rosters, but the cached entry still counts the one delta folded before,
  // so a call without a chain does not throw away that work.
  auto [admins, members] = rosters(gv2, record, {});
  EXPECT_TRUE(members.entries.empty());
  ASSERT_EQ(gv2.rosters.size(), 1u);
  EXPECT_EQ(gv2.rosters.begin()->second.member_count, 1u);
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
