/*
 * Checks how an admin's device answers a request to join by link, and how delivery receipts move
 * the status of a group message. Both parts work on a group row that put_group writes at version
 * 4, so a version still at 4 afterwards means nothing was committed. Join tests pass a request
 * through join and read the group and outbox back; receipt tests record device receipts and ask
 * receipt_status, through step, whether the message moved on.
 */
#include "messenger/pipelines/groups/join_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "store/tables.h"
#include "test_support/temp_dir.h"

namespace orlind::messenger::groups {
namespace {

using Ids = std::vector<std::string>;

// Holds the store, the own user and one group's ids. The invite id and key that request fills in
// match the ones put_group stores, so a test only has to change the field it wants to be wrong.
class JoinRequests : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  store::Store store = *store::Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 7));
  const LocalActor me{"me", 1, std::string(32, 'k')};
  const std::string gid = std::string(16, '\x71');
  const std::string chat = chat_id(gid);
  const std::string key = std::string(32, 'i');

  // The group with the own user at `my_role`, owner "o", extra members up to `size`.
  void put_group(int my_role, int size = 3, std::string invite_owner = "me") {
    // The row is written whole, so calling this again in one test replaces the group and sets the
    // version back to 4.
    v1::GroupState s;
    s.set_group_id(gid);
    s.set_version(4);
    s.set_name("crew");
    s.set_invite_id("inv");
    s.set_invite_key(key);
    s.set_invite_owner_user_id(invite_owner);
    auto add = [&](const std::string& id, int role) {
      auto* m = s.add_members();
      m->set_user_id(id);
      m->set_role(role);
    };
    add("o", 2);
    // The group keeps one owner: with my_role 2 the own user takes the place of "o" instead of
    // being added beside it.
    if (my_role != 2) add("me", my_role);
    else s.mutable_members(0)->set_user_id("me");
    // Extra ids carry their index in the member list, so the default group of three is "o", "me",
    // "u2".
    for (int i = s.members_size(); i < size; ++i) add("u" + std::to_string(i), 0);
    const std::string b = s.SerializeAsString();
    // The group holds the state both as serialized bytes and as a message, and both come from the
    // same s so that they agree.
    Group g{chat, {RowBytes(b.begin(), b.end()), std::nullopt, false, {}, {}}, s};
    ASSERT_TRUE(g.save(store));
  }

  v1::GroupJoinRequest request(std::string k) {
    v1::GroupJoinRequest r;
    r.set_group_id(gid);
    r.set_invite_id("inv");
    r.set_invite_key(std::move(k));
    return r;
  }

  // A dropped request is a successful result with nothing queued, not an error, so errors fail the
  // test here and callers look at outbox_queued.
  Applied join(const std::string& sender, const v1::GroupJoinRequest& r) {
    auto a = on_join_request(store, me, 500, sender, r);
    EXPECT_TRUE(a) << a.error().message();
    return a ? std::move(*a) : Applied{};
  }
  int version() { return static_cast<int>((*Group::load(store, chat))->state.version()); }
};

TEST_F(JoinRequests, AnAdminAdmitsOnceWithTheCurrentInvite) {
  put_group(1);
  auto a = join("zed", request(key));
  EXPECT_TRUE(a.outbox_queued);
  // The used invite belongs to the own user, so the chat is named for getting a new one.
  EXPECT_EQ(a.invite_to_refresh, chat);
  EXPECT_EQ(a.events.size(), 3u);  // the joined line, groupChanged, chatChanged
  auto g = **Group::load(store, chat);
  EXPECT_EQ(g.state.version(), 5u);
  EXPECT_EQ(g.member_ids().back(), "zed");
  EXPECT_EQ(g.state.changes(0).kind(), kJoinedByLink);
  // The signer of the new state is the admin who admitted, not the person who joined.
  EXPECT_EQ(g.state.actor_user_id(), "me");
  auto item = **store::outbox(store).item(1);
  // The new state goes to the whole new member list, including the newcomer, who needs it to learn
  // the group.
  EXPECT_EQ(item.recipients, (Ids{"o", "me", "u2", "zed"}));
  // Now a member: the same request again is dropped.
  EXPECT_FALSE(join("zed", request(key)).outbox_queued);
  EXPECT_EQ(version(), 5);
}

TEST_F(JoinRequests, MismatchesAndPlainMembersDrop) {
  put_group(1);
  std::string off = key;
  off[7] ^= 1;
  auto other_invite = request(key);
  other_invite.set_invite_id("old");
  auto other_group = request(key);
  other_group.set_group_id(std::string(16, '\x72'));
  // One wrong bit, a key one byte short, an empty key, another invite id and another group are
  // each enough to drop the request.
  for (const auto& r : {request(off), request(key.substr(0, 31)), request(""), other_invite,
                        other_group})
    EXPECT_FALSE(join("zed", r).outbox_queued);
  EXPECT_FALSE(join("", request(key)).outbox_queued);
  EXPECT_EQ(version(), 4);

  // The request is now fully valid, so only the own user's missing admin role can drop it.
  put_group(0);
  EXPECT_FALSE(join("zed", request(key)).outbox_queued);
  EXPECT_EQ(version(), 4);
}

TEST_F(JoinRequests, TheGroupHoldsAtMostAHundred) {
  put_group(2, 100);
  EXPECT_FALSE(join("zed", request(key)).outbox_queued);
  // With 99 members there is one place left, and the admission fills it to exactly 100.
  put_group(2, 99, "o");
  auto a = join("zed", request(key));
  EXPECT_TRUE(a.outbox_queued);
  EXPECT_FALSE(a.invite_to_refresh);  // another admin's invite
  EXPECT_EQ((*Group::load(store, chat))->state.members_size(), 100);
}

// Reuses the group fixture, because the members of the group decide whose receipts count.
class ReceiptStatus : public JoinRequests {
 protected:
  void put_message(const std::string& id, bool outgoing, const std::string& peer) {
    store::StoredMessage m;
    m.id = id;
    m.peer = peer;
    m.outgoing = outgoing;
    m.status = store::MessageStatus::sent;
    m.sent_at = 1;
    m.text = "hi";
    ASSERT_TRUE(store::messages(store).insert(m));
  }
  // Gives the new status only when this call changed it; nullopt means it stayed as it was.
  std::optional<store::MessageStatus> step(const std::string& id) {
    auto r = receipt_status(store, "me", id);
    EXPECT_TRUE(r);
    if (!r || !*r) return std::nullopt;
    return (*r)->status;
  }
};

TEST_F(ReceiptStatus, FollowsEveryExpectedDevice) {
  put_group(1, 3);  // o, me, u2
  put_message("m1", true, chat);
  // Three devices are expected: two of o's and one of u2's. A recorded 1 counts as delivered and a
  // 2 as read.
  ASSERT_TRUE(store::receipts(store).expect("m1", "o", 1));
  ASSERT_TRUE(store::receipts(store).expect("m1", "o", 2));
  ASSERT_TRUE(store::receipts(store).expect("m1", "u2", 1));
  ASSERT_TRUE(store::receipts(store).record("m1", "o", 1, 1));
  ASSERT_TRUE(store::receipts(store).record("m1", "u2", 1, 1));
  EXPECT_EQ(step("m1"), std::nullopt);  // o's second device has not reported
  ASSERT_TRUE(store::receipts(store).record("m1", "o", 2, 1));
  EXPECT_EQ(step("m1"), store::MessageStatus::delivered);
  ASSERT_TRUE(store::receipts(store).record("m1", "o", 1, 2));
  EXPECT_EQ(step("m1"), std::nullopt);
  // Delivered waited for all three devices, but read needs only one device of each member: o's
  // second device is still at 1 here.
  ASSERT_TRUE(store::receipts(store).record("m1", "u2", 1, 2));
  EXPECT_EQ(step("m1"), store::MessageStatus::read);
  EXPECT_EQ(step("m1"), std::nullopt);  // never back

  // Without expected rows: every other member on any device.
  put_message("m2", true, chat);
  // Device 3 was never announced, yet it counts for o; u2 is still missing, so the message does
  // not move.
  ASSERT_TRUE(store::receipts(store).record("m2", "o", 3, 1));
  EXPECT_EQ(step("m2"), std::nullopt);
  ASSERT_TRUE(store::receipts(store).record("m2", "u2", 1, 1));
  EXPECT_EQ(step("m2"), store::MessageStatus::delivered);

  // Incoming, one-to-one and unknown messages are not this handler's.
  put_message("m3", false, chat);
  put_message("m4", true, "bob");
  for (const char* id : {"m3", "m4"}) {
    // Both members report read, so a group message sent by the own user would have moved.
    ASSERT_TRUE(store::receipts(store).record(id, "o", 1, 2));
    ASSERT_TRUE(store::receipts(store).record(id, "u2", 1, 2));
  }
  EXPECT_EQ(step("m3"), std::nullopt);
  EXPECT_EQ(step("m4"), std::nullopt);
  EXPECT_EQ(step("nope"), std::nullopt);
}

}  // namespace
}  // namespace orlind::messenger::groups
