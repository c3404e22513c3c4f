// The fetch of an epoch's keys from the service: the wrapped membership opens only for this
// account, what it carries is kept, and the service's refusals end the fetch as they should.
#include "messenger/pipelines/group_engine/fetch_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "content.pb.h"
#include "errors.pb.h"
#include "group_engine/group_fixture.h"
#include "group_keys.pb.h"
#include "messenger/pipelines/group_engine/agk_records.h"
#include "messenger/pipelines/group_engine/epoch_keys.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/proposals.h"
#include "store/tables.h"
#include "util/uuid.h"

namespace orlind::messenger::group_engine::test {
namespace {

using groups_v2::testing::Device;
using groups_v2::testing::genesis_state;
using groups_v2::testing::GroupChain;
using groups_v2::testing::sign_state;

const std::string kEpochKey(32, 'k');
const std::string kAgkSecret(32, 'S');

class FetchKeysTest : public GroupEngineTest {
 protected:
  void SetUp() override {
    attach([this](const v1::ClientFrame& f, FakeLink& l) {
      if (!f.has_group_keys_fetch()) return;
      ++queries;
      auto a = answer_to(f);
      if (error) {
        a.mutable_error()->set_code(static_cast<v1::Error::Code>(error));
      } else if (f.group_keys_fetch().blinded_user_id().empty()) {
        a.mutable_group_keys()->set_epoch_bundle(bundle.SerializeAsString());
      } else if (f.group_keys_fetch().blinded_user_id() == wrap.blinded_user_id()) {
        a.mutable_group_keys()->set_wrap(wrap.wrap());
      } else {
        a.mutable_error()->set_code(v1::Error::NotFound);
      }
      l.push(std::move(a));
    });
    auto s = genesis_state(chain.owner, {&chain.admin});
    s.set_epoch_commitment(group_keys::epoch_commitment(kEpochKey, kGroupId, 0));
    save(record_of({sign_state(s, chain.owner)}));
  }
  void have_agk() {
    AgkRecord r;
    r.serial = 1;
    r.secret = crypto::SecretBytes::from_text(kAgkSecret);
    r.published = true;
    auto db = engine().shared().db();
    ASSERT_TRUE(save_agk(*db, r));
  }
  // The service's wrap of `membership` for this account.
  void serve(const v1::GroupMembership& membership) {
    auto key = *group_keys::EpochKey::from_bytes(
        kGroupId, 0, kEpochKey, group_keys::epoch_commitment(kEpochKey, kGroupId, 0));
    std::vector<std::pair<group_keys::WrapRecipient, crypto::SecretBytes>> payloads;
    payloads.emplace_back(group_keys::WrapRecipient{kUser, group_keys::x25519_public(kAgkSecret)},
                          crypto::SecretBytes::from_text(membership.SerializeAsString()));
    auto made = key.wrap_payloads_with(std::string(32, 'w'), payloads);
    ASSERT_TRUE(made);
    wrap = made->first.at(0);
    bundle.set_eph_public(made->second);
  }
  v1::GroupMembership membership(const std::string& cert_user) {
    v1::GroupMembership m;
    m.set_epoch(0);
    m.set_epoch_key(kEpochKey);
    m.set_roster_key(std::string(32, 'r'));
    m.mutable_cert()->set_user_id(cert_user);
    m.mutable_cert()->set_group_id(kGroupId);
    m.mutable_cert()->set_signature(std::string(64, 's'));
    return m;
  }
  std::expected<bool, EngineError> fetch(std::uint64_t epoch = 0) {
    return fetch_keys(engine(), gv2, kChat, epoch);
  }
  std::vector<std::string> outbox_to() {
    std::vector<std::string> out;
    auto db = engine().shared().db();
    std::int64_t cursor = 0;
    while (auto row = store::outbox(*db).query(store::OutboxWalk::next_any, cursor).value()) {
      out.push_back(row->item.peer_user_id);
      cursor = row->n;
    }
    return out;
  }

  GroupChain chain;
  Gv2 gv2;
  v1::GroupEpochBundle bundle;
  v1::GroupKeyWrap wrap;
  int error = 0;
  int queries = 0;
};

TEST_F(FetchKeysTest, TheWrappedMembershipIsKeptAndTheEpochKeyServes) {
  have_agk();
  serve(membership(kUser));
  // A post held for the keys waits out no hold once they are here.
  engine().set_outbox_due(false);
  engine().set_outbox_retry_at(clock.monotonic() + std::chrono::seconds(30));
  auto r = fetch();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(*r);
  EXPECT_EQ(queries, 2);
  auto key = epoch_key(engine(), gv2, kChat, 0);
  ASSERT_TRUE(key && *key) << "the key matches the state's commitment";
  EXPECT_EQ(load()->cert, membership(kUser).cert().SerializeAsString());
  EXPECT_TRUE(engine().outbox_flush_due());
  {
    auto db = engine().shared().db();
    EXPECT_EQ(group_log::V2Keys::load(*db, kChat)->roster_key.as_text(), std::string(32, 'r'));
  }
  // Asked again within a second: no request.
  EXPECT_FALSE(fetch().value());
  EXPECT_EQ(queries, 2);
}

// The adder's welcome names the key that signed the group's first state, signed by the
// adder's device: a record that holds no state pins it, once, when the device layer ties
// the signer to the adder's user; one that holds states already pins its own first state's.
// Anyone holding this account's public key can seal a wrap for it, so a welcome whose owner
// key nobody this device knows signed pins nothing, and the first state is judged as an
// older build's welcome leaves it.
TEST_F(FetchKeysTest, OnlyAWelcomeItsAdderSignedPinsTheOwnerKeyOnce) {
  have_agk();
  const std::string named(32, 'K');
  const Device& adder = chain.admin;
  const Device impostor{"admin"};  // a key the adder's user never had
  std::set<std::pair<std::string, std::string>> listed{{adder.user, adder.key()}};
  gv2.steps.device_of = [&listed](
                            Engine&, const std::string& user,
                            std::span<const std::uint8_t> key) -> std::expected<bool, EngineError> {
    return listed.contains(
        {user, std::string(reinterpret_cast<const char*>(key.data()), key.size())});
  };
  // The welcome as `by` wraps it, naming `owner`.
  auto welcome = [&](const Device& by, const std::string& owner) {
    auto m = membership(kUser);
    *m.mutable_cert() =
        groups_v2::issue_cert(chain.head(), kUser, false, true, 0, 0, by.proposer());
    m.set_genesis_owner_ed25519(owner);
    groups_v2::sign_welcome(m, kUser, by.proposer());
    return m;
  };
  const auto kept = *load();
  struct Case {
    const char* name;
    bool holds_states;
    std::function<v1::GroupMembership()> served;
    std::string pinned;
  };
  const std::vector<Case> cases = {
      {"the adder's signed welcome", false, [&] { return welcome(adder, named); }, named},
      {"a welcome of an older build", false,
       [&] {
         auto m = welcome(adder, named);
         m.clear_genesis_owner_ed25519();
         m.clear_owner_signature();
         m.clear_adder_user_id();
         return m;
       },
       ""},
      {"an owner key nobody signed", false,
       [&] {
         auto m = welcome(adder, named);
         m.clear_owner_signature();
         return m;
       },
       ""},
      {"another owner key under the adder's signature", false,
       [&] {
         auto m = welcome(adder, named);
         m.set_genesis_owner_ed25519(std::string(32, 'X'));
         return m;
       },
       ""},
      {"another member's welcome as the adder", false,
       [&] {
         auto m = welcome(adder, named);
         m.set_adder_user_id(chain.member.user);  // not a UUID: named as text
         return m;
       },
       ""},
      {"signed by a key the adder's user never had", false,
       [&] { return welcome(impostor, named); }, ""},
      {"a record an older build kept", true, [&] { return welcome(adder, named); },
       chain.owner.key()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = kept;
    if (!k.holds_states) r.states.clear();
    r.pinned_owner.clear();
    save(r);
    serve(k.served());
    gv2.keys_asked_at.clear();
    ASSERT_TRUE(fetch());
    EXPECT_EQ(load()->pinned_owner, k.pinned);
  }
  // A later welcome naming another key changes no pin.
  serve(welcome(adder, std::string(32, 'X')));
  gv2.keys_asked_at.clear();
  ASSERT_TRUE(fetch());
  EXPECT_EQ(load()->pinned_owner, chain.owner.key());
}

// A member's welcome as an admin device wraps it, with user ids as long as the service's,
// has room for the signed owner key, and names the adder as it is.
TEST_F(FetchKeysTest, AMembersSignedWelcomeFitsTheWrap) {
  const std::string id = util::Uuid::v4().to_string();
  groups_v2::Proposer adder = chain.admin.proposer();
  adder.user_id = id;
  adder.now_ms = 1'800'000'000'000;
  v1::GroupMembership m;
  *m.mutable_cert() = groups_v2::issue_cert(chain.head(), id, false, true, 1, 300, adder);
  m.set_epoch(300);
  for (auto* k : {m.mutable_epoch_key(), m.mutable_history_key(), m.mutable_tag_key(),
                  m.mutable_state_key(), m.mutable_roster_key()})
    k->assign(32, 'k');
  m.set_genesis_owner_ed25519(chain.owner.key());
  groups_v2::sign_welcome(m, id, adder);
  EXPECT_LE(m.ByteSizeLong(), group_keys::kMaxMemberPayload);
  EXPECT_EQ(groups_v2::adder_of(m), id);
  EXPECT_EQ(groups_v2::signed_owner(m, id), chain.owner.key());
}

TEST_F(FetchKeysTest, AMembershipForSomeoneElseIsNotTaken) {
  have_agk();
  serve(membership("someone-else"));
  EXPECT_FALSE(fetch().value());
  EXPECT_TRUE(load()->cert.empty());
  auto key = epoch_key(engine(), gv2, kChat, 0);
  ASSERT_TRUE(key);
  EXPECT_FALSE(*key);
}

TEST_F(FetchKeysTest, WithoutTheAccountKeyTheOwnDevicesAreAskedOnce) {
  serve(membership(kUser));
  EXPECT_FALSE(fetch(0).value());
  EXPECT_FALSE(fetch(1).value());
  EXPECT_EQ(outbox_to(), std::vector<std::string>({kUser}));
  EXPECT_EQ(queries, 2) << "only the bundles were asked for";
}

TEST_F(FetchKeysTest, RefusalsOfTheService) {
  struct Case {
    int code;
    const char* error;  // empty: false without an error
  } cases[] = {
      {v1::Error::NotFound, ""}, {v1::Error::Blocked, ""}, {v1::Error::Internal, "retry after 3s"}};
  std::uint64_t epoch = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.code);
    error = k.code;
    auto r = fetch(epoch++);
    EXPECT_EQ(r ? std::string() : r.error().text(), k.error);
    if (r) {
      EXPECT_FALSE(*r);
    }
  }
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
