// A first-generation group moved to a second-generation one by its owner: the new group holds
// the same name and members, and the legacy row carries one last state naming the new chat.
// Members who are not admins, absent chats and damaged rows are refused with nothing changed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <variant>

#include "crypto/bytes.h"
#include "fixture.h"
#include "legacy_groups.pb.h"
#include "messenger/base/event.h"
#include "messenger/base/shared.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/groups/legacy_commits.h"
#include "messenger/records/groups/legacy_record.h"
#include "store/tables.h"
#include "support/messenger_config.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace groups = messenger::groups;

// Two accounts on one loopback service, each with its own open messenger. The tests plant legacy
// rows straight into a device's store and then call the upgrade through the messenger.
class LegacyUpgrade : public ServiceFixture {
 protected:
  // Both devices must have published their keys before a test body runs, because the move has to
  // reach Bob's device as well as Alice's.
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_ = *service().add_device("+15550008001", "alice");
    bob_ = *service().add_device("+15550008002", "bob");
    alice_m_ = open(alice_);
    bob_m_ = open(bob_);
    ASSERT_TRUE(alice_m_ && bob_m_);
    ASSERT_TRUE(testing::keys_published(service(), bob_, 20s));
    ASSERT_TRUE(testing::keys_published(service(), alice_, 20s));
  }

  // Each user gets a directory named by the user id, so the two stores stay apart. A failed open
  // records the error text and returns null, which the assertion in SetUp turns into a stop.
  std::unique_ptr<messenger::Messenger> open(const v1::DeviceCredentials& c) {
    auto m = messenger::Messenger::open(testing::config_for(service(), c, dir_.path() / c.user_id()),
                                        testing::quick_options());
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().text());
    return m ? std::move(*m) : nullptr;
  }

  // A legacy group of alice and bob, stored on alice's device, alice with `alice_role`.
  std::string store_group(char id, int alice_role, messenger::Messenger* on = nullptr) {
    v1::GroupState s;
    // The id is one character repeated 16 times, so the same `id` stored on both messengers gives
    // the same chat.
    s.set_group_id(std::string(16, id));
    s.set_version(4);
    s.set_name("Hikers");
    auto* a = s.add_members();
    a->set_user_id(alice_.user_id());
    a->set_role(alice_role);
    auto* b = s.add_members();
    b->set_user_id(bob_.user_id());
    // One member holds role 2 in both cases used here: `alice_role` 2 gives Bob 0, and
    // `alice_role` 0 gives Bob 2.
    b->set_role(alice_role == 0 ? 2 : 0);
    groups::Group g;
    g.chat = groups::chat_id(s.group_id());
    const std::string bytes = s.SerializeAsString();
    // The record's serialized bytes and the parsed state come from the same `s`, so the two forms
    // agree when the group is saved.
    g.record.state.assign(bytes.begin(), bytes.end());
    g.state = s;
    auto db = (on ? on : alice_m_.get())->shared()->db();
    EXPECT_TRUE(g.save(*db).has_value());
    return g.chat;
  }

  // Returns the raw stored bytes without parsing, so even a damaged record can be compared before
  // and after. An absent row gives nullopt; a read error does too, but also fails the test.
  std::optional<std::vector<std::uint8_t>> row(const std::string& chat) {
    auto db = alice_m_->shared()->db();
    auto r = store::groups(*db).record(chat);
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
  }

  // Declared before the messengers, so it is destroyed after them and the directory outlives their
  // open stores.
  test_support::TempDir dir_;
  v1::DeviceCredentials alice_, bob_;
  std::unique_ptr<messenger::Messenger> alice_m_, bob_m_;
};

TEST_F(LegacyUpgrade, TheOwnerMovesTheGroupAndTheLegacyRowNamesTheNewChat) {
  const std::string chat = store_group('u', 2);
  // Bob needs the same legacy group at version 4 for the state that arrives to have something to
  // follow.
  store_group('u', 2, bob_m_.get());
  // Bob's device follows the move when the last legacy state reaches it.
  std::mutex mutex;
  std::condition_variable cv;
  // Set under the mutex and tested by the wait's predicate, so a change announced before the wait
  // starts is still seen.
  bool bob_moved = false;
  bob_m_->listen([&](const messenger::Event& e) {
    const auto* changed = std::get_if<messenger::events::GroupChanged>(&e);
    if (!changed || changed->chat_id != chat) return;
    std::lock_guard lock(mutex);
    bob_moved = true;
    cv.notify_all();
  });
  auto moved = alice_m_->upgrade_group_v2(chat);
  ASSERT_TRUE(moved.has_value()) << moved.error().text();
  EXPECT_NE(*moved, chat);
  EXPECT_EQ(alice_m_->is_group_v2(*moved).value_or(false), true);
  // The fallback is the opposite of the expected answer in both checks, so a failed call cannot
  // pass as a match.
  EXPECT_EQ(alice_m_->is_group_v2(chat).value_or(true), false);
  auto info = alice_m_->group_v2_info(*moved);
  ASSERT_TRUE(info.has_value() && info->has_value());
  EXPECT_EQ((*info)->name, "Hikers");

  std::optional<groups::Group> legacy;
  {
    auto db = alice_m_->shared()->db();
    auto loaded = groups::Group::load(*db, chat);
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    legacy = std::move(**loaded);
  }
  // store_group wrote version 4, and the move adds exactly one state on top of it.
  EXPECT_EQ(legacy->state.version(), 5u);
  EXPECT_EQ(legacy->state.members_size(), 2);
  ASSERT_EQ(legacy->state.changes_size(), 1);
  EXPECT_EQ(legacy->state.changes(0).kind(), groups::kUpgraded);
  ASSERT_EQ(legacy->state.changes(0).target_user_ids_size(), 1);
  // For this kind of change the target list carries the new chat's id, not a user's.
  EXPECT_EQ(legacy->state.changes(0).target_user_ids(0), *moved);

  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return bob_moved; }));
  }
  // The event only tells that the chat changed; the version and kind read from Bob's store show
  // that it was the move.
  auto db = bob_m_->shared()->db();
  auto on_bob = groups::Group::load(*db, chat);
  ASSERT_TRUE(on_bob.has_value() && on_bob->has_value());
  EXPECT_EQ((*on_bob)->state.version(), 5u);
  ASSERT_EQ((*on_bob)->state.changes_size(), 1);
  EXPECT_EQ((*on_bob)->state.changes(0).kind(), groups::kUpgraded);
}

// A move whose marking failed left its new group behind: the retry marks that group instead of
// making another, while a kept chat that is no v2 group is not taken for one.
TEST_F(LegacyUpgrade, ARetryFinishesWithTheGroupTheFailedMoveMade) {
  const std::string chat = store_group('r', 2);
  auto earlier = alice_m_->create_group_v2_with("Hikers", false, {bob_.user_id()}, false, {});
  ASSERT_TRUE(earlier.has_value()) << earlier.error().text();
  // While a move is unfinished, this meta key holds the id of the new group, which is how a retry
  // finds it.
  const std::string key = "group_upgrade:" + chat;
  {
    auto db = alice_m_->shared()->db();
    ASSERT_TRUE(db->set_meta(key, crypto::bytes_of(*earlier)).has_value());
  }
  auto moved = alice_m_->upgrade_group_v2(chat);
  ASSERT_TRUE(moved.has_value()) << moved.error().text();
  EXPECT_EQ(*moved, *earlier);
  {
    auto db = alice_m_->shared()->db();
    // A read error becomes a one-byte vector and so differs from nullopt; the check passes only if
    // the key was read and is gone.
    EXPECT_EQ(db->meta(key).value_or(std::vector<std::uint8_t>{1}), std::nullopt);
    // Now the key names the legacy chat itself, which is_group_v2 denies, so the next call has to
    // make a fresh group.
    ASSERT_TRUE(db->set_meta(key, crypto::bytes_of(chat)).has_value());
  }
  auto again = alice_m_->upgrade_group_v2(chat);
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_NE(*again, chat);
  EXPECT_NE(*again, *earlier);
  EXPECT_TRUE(alice_m_->is_group_v2(*again).value_or(false));
}

TEST_F(LegacyUpgrade, RefusalsChangeNothing) {
  const std::string member_chat = store_group('m', 0);
  const std::string damaged = groups::chat_id(std::string(16, 'd'));
  {
    auto db = alice_m_->shared()->db();
    // JSON cut off after the key, written past Group::save so that the row exists but cannot be
    // loaded.
    const std::string junk = "{\"state\":";
    ASSERT_TRUE(store::groups(*db)
                    .set_record(damaged, std::vector<std::uint8_t>(junk.begin(), junk.end()))
                    .has_value());
  }
  // Both rows are captured before the first refused call, to be compared byte for byte at the end.
  const auto member_row = row(member_chat);
  const auto damaged_row = row(damaged);

  auto plain = alice_m_->upgrade_group_v2(member_chat);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().text(), "invalid argument: only admins move the group");
  EXPECT_FALSE(alice_m_->upgrade_group_v2(damaged).has_value());
  auto absent = alice_m_->upgrade_group_v2(groups::chat_id(std::string(16, 'z')));
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().text(), "no such message");
  // Marking is tried directly too: it refuses a plain member by itself, without relying on the
  // check in the upgrade call.
  auto marked = alice_m_->mark_group_upgraded(member_chat, groups::chat_id(std::string(16, 'n')));
  ASSERT_FALSE(marked.has_value());
  EXPECT_EQ(marked.error().text(), "invalid argument: only admins move the group");

  EXPECT_EQ(row(member_chat), member_row);
  EXPECT_EQ(row(damaged), damaged_row);
  alice_m_->close();
  // This chat would also be refused for Alice's role, so the text shows that a closed messenger
  // answers before the role is looked at.
  auto closed = alice_m_->upgrade_group_v2(member_chat);
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().text(), "messenger is closed");
}

}  // namespace
}  // namespace orlind::testsvc
