// The one-time hand-over of first-generation groups to the account's other devices: which
// groups go, with which signature, and that a second start sends nothing again.
#include "messenger/pipelines/group_engine/startup.h"

#include <gtest/gtest.h>

#include "content.pb.h"
#include "crypto/ed25519.h"
#include "group_engine/group_fixture.h"
#include "json/writer.h"
#include "labels/labels.h"
#include "legacy_groups.pb.h"
#include "messenger/records/groups/groups_v2.h"
#include "store/tables.h"

namespace orlind::messenger::group_engine::test {
namespace {

// Writes group rows straight into the store, runs the hand-over by a direct call and reads the
// outbox back, so the choice of groups can be checked without a link.
class GroupsToOwnTest : public GroupEngineTest {
 protected:
  std::string own_key() {
    const auto& ed = engine().crypto().ed25519_key().bytes;
    return {ed.begin(), ed.end()};
  }
  // A first-generation group row, as the legacy model stores it.
  void legacy(const std::string& chat, const v1::GroupState& state, const std::string& signature,
              bool joining = false) {
    // The row is JSON in which the serialized state and the signature are arrays of byte values.
    // The chat is ensured before its group record is set.
    const std::string bytes = state.SerializeAsString();
    json::Writer w;
    w.begin_object();
    w.key("state");
    w.byte_array(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    w.key("signature");
    w.byte_array(std::vector<std::uint8_t>(signature.begin(), signature.end()));
    w.key("joining");
    w.boolean(joining);
    w.end_object();
    const std::string row = *std::move(w).finish();
    auto db = engine().shared().db();
    ASSERT_TRUE(store::chats(*db).ensure(chat));
    ASSERT_TRUE(store::groups(*db).set_record(
        chat, std::span(reinterpret_cast<const std::uint8_t*>(row.data()), row.size())));
  }
  // Builds a version 1 state whose id is one character repeated 16 times, so each group in the
  // test has its own id. The actor and its key decide whether this device may sign the state
  // again.
  v1::GroupState state(char id, const std::string& actor, std::uint32_t device,
                       const std::string& key, std::vector<std::string> members) {
    v1::GroupState s;
    s.set_group_id(std::string(16, id));
    s.set_version(1);
    s.set_actor_user_id(actor);
    s.set_actor_device_id(device);
    s.set_actor_ed25519(key);
    for (auto& m : members) s.add_members()->set_user_id(m);
    return s;
  }
  std::expected<void, store::StoreError> run() {
    auto db = engine().shared().db();
    const auto& config = engine().shared().config();
    return groups_to_own(*db, config.user_id, config.device_id, engine().sign_fn(), own_key());
  }
  // The group info updates queued, by chat.
  std::map<std::string, v1::GroupInfoUpdate> queued() {
    // Walks the outbox by row number, moving the cursor past each item until none is left. Each
    // item must be addressed to the account itself and marked for its own devices.
    std::map<std::string, v1::GroupInfoUpdate> out;
    auto db = engine().shared().db();
    std::int64_t cursor = 0;
    while (true) {
      auto next = store::outbox(*db).query(store::OutboxWalk::next_any, cursor);
      EXPECT_TRUE(next);
      if (!next || !*next) return out;
      cursor = (*next)->n;
      const auto& item = (*next)->item;
      EXPECT_TRUE(item.sync_own_devices);
      EXPECT_EQ(item.recipients, std::vector<std::string>{kUser});
      v1::Content c;
      EXPECT_TRUE(c.ParseFromArray(item.content.data(), static_cast<int>(item.content.size())));
      out[item.peer_user_id] = c.group_info_update();
    }
  }
};

TEST_F(GroupsToOwnTest, EachGroupTheAccountIsInGoesOnceWithAUsableSignature) {
  const auto other = crypto::Ed25519KeyPair::generate();
  const std::string other_key(other.public_key().begin(), other.public_key().end());
  // Has the length of a signature but was not made with any key. It shows that a signature by
  // another actor is passed on as stored, without being replaced.
  const std::string other_sig(64, 'o');
  const auto mine = state('a', kUser, kDevice, own_key(), {kUser, "bob"});
  const auto theirs = state('b', "bob", 1, other_key, {kUser, "bob"});
  legacy("g:mine", mine, std::string(64, 'x'));  // does not verify: signed again
  legacy("g:theirs", theirs, other_sig);         // kept as stored
  // Another actor's state with no signature cannot be signed here, so it is left out. So are a
  // group still being joined and one whose member list lacks the account.
  legacy("g:unsigned", state('c', "bob", 1, other_key, {kUser}), "");
  legacy("g:joining", state('d', "bob", 1, other_key, {kUser}), other_sig, true);
  legacy("g:removed", state('e', "bob", 1, other_key, {"bob"}), other_sig);
  // These two rows are otherwise fit to send, but their chat ids do not begin with "g:", and
  // neither is queued.
  legacy("g", state('f', "bob", 1, other_key, {kUser}), other_sig);
  legacy("x:other", state('h', "bob", 1, other_key, {kUser}), other_sig);
  {
    auto db = engine().shared().db();
    ASSERT_TRUE(store::chats(*db).ensure("g:damaged"));
    // JSON cut off after the first key. The row must be skipped without failing the run, since the
    // other groups still have to go.
    const std::string junk = "{\"state\":";
    ASSERT_TRUE(store::groups(*db).set_record(
        "g:damaged", std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size())));
  }
  // A v2 group's mirror row is not a first-generation group.
  legacy(kChat, state('v', kUser, kDevice, own_key(), {kUser}), std::string(64, 'x'));
  save(record_of({}));

  {
    // The engine ran the hand-over when it started, over an empty store.
    auto db = engine().shared().db();
    ASSERT_TRUE(db->meta(kGroupsToOwnKey).value_or(std::nullopt));
    // With the mark in place the run would queue nothing, so it is removed to let the hand-over
    // see the rows written above.
    ASSERT_TRUE(db->delete_meta(kGroupsToOwnKey));
  }
  ASSERT_TRUE(run());
  auto sent = queued();
  ASSERT_EQ(sent.size(), 2u);
  const auto& a = sent.at("g:mine");
  EXPECT_EQ(a.group_id(), std::string(16, 'a'));
  // The state goes out byte for byte as stored. Only the signature is new, and it verifies under
  // the device's own key with the legacy group state label.
  EXPECT_EQ(a.signed_state(), mine.SerializeAsString());
  EXPECT_TRUE(groups_v2::signed_by(own_key(), labels::legacy_group_state_label, a.signed_state(),
                                   a.signature()));
  EXPECT_EQ(sent.at("g:theirs").signature(), other_sig);

  // Done once: a second start queues nothing more.
  legacy("g:later", state('l', "bob", 1, other_key, {kUser}), other_sig);
  ASSERT_TRUE(run());
  EXPECT_EQ(queued().size(), 2u);
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
