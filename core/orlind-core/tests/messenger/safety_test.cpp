// The stored block list over a real store: syncs from the own devices, the service's list
// replacing it with the right chat-changed events, a damaged record that nothing writes over;
// and the messages a report picks, with the media item it can carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "messenger/engine_fakes.h"
#include "messenger/features/safety/blocking.h"
#include "messenger/features/safety/reports.h"
#include "messenger/records/safety/block_list.h"
#include "proto/codec.h"
#include "store/tables.h"
#include "test_support/context.h"
#include "util/expected.h"

namespace orlind::messenger::test {
namespace {

using safety::load;

// Runs the block list and the picking of reported messages against a store that the fixtures get
// from make_shared_state. The block list tests change the record through apply_sync,
// store_server_list or a raw write, then read it back with load and compare the users in order.
// The report tests insert messages with put and look at the ids that picked returns. What
// shared->db() returns holds the store lock while it lives, so tests keep it in short blocks
// before they call a helper that takes it again. The bot test at the end builds its own context
// instead.
safety::ReportRequest report_of(std::string chat, safety::ReportKind kind) {
  safety::ReportRequest r;
  r.chat_id = std::move(chat);
  r.kind = kind;
  return r;
}

// Keeps order and duplicates, so a comparison with its result checks both.
std::vector<std::string> ids(const v1::BlockList& list) {
  std::vector<std::string> out;
  for (const auto& u : list.users()) out.push_back(u.user_id());
  return out;
}

// Entries share the block time 100, which the contacts test reads back.
v1::BlockList list_of(std::initializer_list<std::string> users, std::int32_t max = 0) {
  v1::BlockList l;
  for (const auto& u : users) {
    auto* e = l.add_users();
    e->set_user_id(u);
    e->set_blocked_at_ms(100);
  }
  l.set_max(max);
  return l;
}

class BlockListTest : public EngineTest {
 protected:
  void SetUp() override { shared = make_shared_state(); }

  // The value tells whether the stored list changed; a record that cannot be read comes back as
  // the error, so tests look at the result before they dereference it.
  std::expected<bool, store::StoreError> sync(const std::string& user, bool blocked,
                                              std::int64_t at = 5) {
    auto db = shared->db();
    return safety::apply_sync(*db, user, blocked, at);
  }
  v1::BlockList stored() {
    auto db = shared->db();
    auto l = load(*db);
    // Not an ASSERT, since the function returns a value: a failed load is reported here and the
    // test goes on with an empty list.
    EXPECT_TRUE(l.has_value());
    return l.value_or(v1::BlockList());
  }
  // The chats that chatChanged named while `run` ran.
  template <class F>
  std::multiset<std::string> changed_by(F run) {
    // A multiset, so a chat announced twice shows as two entries instead of passing as one.
    std::multiset<std::string> seen;
    shared->listen([&](Event e) {
      if (auto* c = std::get_if<events::ChatChanged>(&e)) seen.insert(c->chat_id);
    });
    run();
    return seen;
  }
};

TEST_F(BlockListTest, SyncsAddNewestFirstAndChangeOnlyWhatDiffers) {
  {
    auto db = shared->db();
    EXPECT_FALSE(*safety::is_blocked(*db, "a"));
  }
  EXPECT_FALSE(*sync("a", false));  // nothing to unblock, nothing written
  {
    auto db = shared->db();
    EXPECT_FALSE(db->meta(safety::kBlocksKey)->has_value());
  }
  EXPECT_TRUE(*sync("a", true, 10));
  EXPECT_TRUE(*sync("b", true, 20));
  EXPECT_FALSE(*sync("a", true, 30));  // already blocked: the first time stays
  // A "g:" id with 32 characters after it is not added to the list, yet the call succeeds with
  // false.
  EXPECT_FALSE(*sync("g:" + std::string(32, '0'), true));
  EXPECT_EQ(ids(stored()), (std::vector<std::string>{"b", "a"}));
  // Index 1 is "a", as "b" was blocked later and stands first; its time is still 10, not the 30 of
  // the repeated sync.
  EXPECT_EQ(stored().users(1).blocked_at_ms(), 10);
  {
    auto db = shared->db();
    EXPECT_TRUE(*safety::is_blocked(*db, "a"));
    // Ids are compared by exact case.
    EXPECT_FALSE(*safety::is_blocked(*db, "A"));
    EXPECT_FALSE(*safety::is_blocked(*db, "g:" + std::string(32, '0')));
  }
  EXPECT_TRUE(*sync("b", false));
  EXPECT_EQ(ids(stored()), std::vector<std::string>{"a"});
}

TEST_F(BlockListTest, OneUnblockClearsAUserTheServiceListedTwiceAndKeepsMax) {
  // The service's list is stored as it came, the second "a" included, so the unblock below has two
  // entries to remove.
  ASSERT_TRUE(*safety::store_server_list(*shared, list_of({"a", "b", "a"}, 7)));
  EXPECT_TRUE(*sync("a", false));
  EXPECT_EQ(ids(stored()), std::vector<std::string>{"b"});
  // The unblock rewrites the record, and the limit that came with the service's list has to
  // survive that.
  EXPECT_EQ(stored().max(), 7);
}

TEST_F(BlockListTest, TheServicesListReplacesTheStoredOneWithEventsForChangesOnly) {
  struct Case {
    const char* what;
    v1::BlockList before, server;
    std::multiset<std::string> events;
  };
  // The expected events are the users found in just one of the two lists, taken as sets: {a}
  // replaced by {b} names both, a mere change of order names nobody, and "c" listed twice is named
  // once.
  const std::vector<Case> cases = {
      {"added", list_of({}), list_of({"a"}), {"a"}},
      {"removed", list_of({"a", "b"}), list_of({"b"}), {"a"}},
      {"both", list_of({"a"}), list_of({"b"}), {"a", "b"}},
      {"same users in another order", list_of({"a", "b"}), list_of({"b", "a"}), {}},
      {"listed twice counts once", list_of({}), list_of({"c", "c"}), {"c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto db = shared->db();
      ASSERT_TRUE(safety::save(*db, c.before));
    }
    // The listener of the previous case writes into a set that is gone by now, so the new state
    // has to be in place before the next list is stored.
    shared = make_shared_state();  // a fresh listener list over the same store file
    // The ASSERT inside the lambda leaves only the lambda, so the two checks after it still run
    // when storing fails.
    const auto seen =
        changed_by([&] { ASSERT_TRUE(*safety::store_server_list(*shared, c.server)); });
    EXPECT_EQ(seen, c.events);
    // Order and repeats are kept as the service sent them, even where no event was due.
    EXPECT_EQ(ids(stored()), ids(c.server));
  }
}

TEST_F(BlockListTest, ARefreshOvertakenByANewerChangeIsDropped) {
  // Stands for the list as it was when the refresh set out. The sync then adds "a", so the stored
  // list no longer equals it and the service's empty answer must not win.
  const auto before = list_of({});
  EXPECT_TRUE(*sync("a", true));
  auto kept = safety::store_server_list(*shared, list_of({}), before);
  ASSERT_TRUE(kept.has_value());
  // Being overtaken is no error: the call succeeds and answers false.
  EXPECT_FALSE(*kept);
  EXPECT_EQ(ids(stored()), std::vector<std::string>{"a"});
}

TEST_F(BlockListTest, ADamagedRecordFailsEveryOperationAndIsNeverOverwritten) {
  const std::vector<std::uint8_t> damaged{0x0a, 0xff, 0x01};
  {
    auto db = shared->db();
    ASSERT_TRUE(db->set_meta(safety::kBlocksKey, damaged));
  }
  // Checks the detail as well as the kind, so a different corrupt value cannot pass for the block
  // list.
  const auto is_damage = [](const store::StoreError& e) {
    return e.kind == store::StoreErrorKind::corrupt_value && e.detail == "block list";
  };
  {
    auto db = shared->db();
    ASSERT_FALSE(load(*db));
    EXPECT_TRUE(is_damage(load(*db).error()));
    // Looks at the result itself, not at its value: the question must fail, because "not blocked"
    // would be a wrong answer from an unreadable list.
    EXPECT_FALSE(safety::is_blocked(*db, "a"));
  }
  auto s = sync("a", true);
  ASSERT_FALSE(s);
  EXPECT_TRUE(is_damage(s.error()));
  auto server = safety::store_server_list(*shared, list_of({"a"}));
  ASSERT_FALSE(server);
  // Here the store's error arrives wrapped as the messenger's own kind, unlike in apply_sync,
  // which hands it on unchanged.
  EXPECT_EQ(server.error().kind, MessengerErrorKind::storage);
  auto db = shared->db();
  // The first star opens the read result, the second the optional value; the bytes must be the
  // ones written above.
  EXPECT_EQ(**db->meta(safety::kBlocksKey), damaged);
}

TEST_F(BlockListTest, ContactsFollowTheListWithWhatTheStoreKnows) {
  {
    auto db = shared->db();
    ASSERT_TRUE(store::contacts(*db).set_phone("b", "+15550001"));
    // The store has a phone for "b" alone. "unknown" still gets its entry, without a phone, and
    // the result follows the order of the list.
    auto contacts = safety::contacts_of(*db, kUser, list_of({"unknown", "b"}));
    ASSERT_TRUE(contacts.has_value());
    ASSERT_EQ(contacts->size(), 2u);
    EXPECT_EQ((*contacts)[0].user_id, "unknown");
    EXPECT_FALSE((*contacts)[0].phone.has_value());
    EXPECT_EQ((*contacts)[1].phone, "+15550001");
    EXPECT_EQ((*contacts)[1].blocked_at_ms, 100);
  }
}

class ReportPickTest : public EngineTest {
 protected:
  void SetUp() override { shared = make_shared_state(); }

  // `tune` is a plain function pointer, so the lambdas given for it cannot capture. It runs after
  // the defaults are set and before the insert, and can override each of them.
  void put(std::string id, std::int64_t at, std::string chat = "peer",
           void (*tune)(store::StoredMessage&) = nullptr) {
    store::StoredMessage m;
    m.id = std::move(id);
    m.peer = std::move(chat);
    m.sent_at = at;
    m.text = "t";
    if (tune) tune(m);
    auto db = shared->db();
    ASSERT_TRUE(store::messages(*db).insert(m).has_value());
  }
  std::expected<std::vector<std::string>, MessengerError> pick(safety::ReportRequest r) {
    auto db = shared->db();
    auto got = safety::picked(*db, r);
    // Hands an error from picked on to the caller, which is how the tests below see not_found and
    // the limit.
    ORLIND_TRY(got);
    std::vector<std::string> out;
    for (const auto& m : *got) out.push_back(m.id);
    return out;
  }
};

TEST_F(ReportPickTest, PicksLeaveOutWhatCannotBeReportedAndComeOutOldestFirst) {
  put("m1", 10);
  put("m2", 20);
  put("m0", 20);  // same time: by id
  put("deleted", 30, "peer", [](store::StoredMessage& m) { m.deleted = true; });
  put("once", 31, "peer", [](store::StoredMessage& m) { m.view_once = 1; });
  put("call", 32, "peer", [](store::StoredMessage& m) { m.call = store::CallRecord{}; });
  put("notice", 33, "peer", [](store::StoredMessage& m) { m.notice = store::StoredNotice{}; });
  put("system", 34, "peer", [](store::StoredMessage& m) { m.system = store::StoredGroupEvent{}; });
  put("elsewhere", 35, "other");

  safety::ReportRequest r = report_of("peer", safety::ReportKind::chat);
  // With no ids given, a chat report picks by itself: "m1" at 10, then "m0" and "m2", which share
  // the time 20.
  EXPECT_EQ(*pick(r), (std::vector<std::string>{"m1", "m0", "m2"}));
  r.kind = safety::ReportKind::contact;
  // A contact report picks nothing on its own; it carries messages only when their ids are given.
  EXPECT_TRUE(pick(r)->empty());
  // Ids that exist but cannot be reported are dropped silently, and the order of the request does
  // not matter.
  r.message_ids = {"m2", "deleted", "m1", "call"};
  EXPECT_EQ(*pick(r), (std::vector<std::string>{"m1", "m2"}));
  // An id from another chat fails the whole pick, though "m1" alone would be fine.
  r.message_ids = {"m1", "elsewhere"};
  EXPECT_EQ(pick(r).error().kind, MessengerErrorKind::not_found);
  // The limit of 50 applies to the ids as given, before repeats are merged: 51 copies of one id
  // are refused, while 50 copies pass and yield a single message.
  r.message_ids.assign(51, "m1");
  EXPECT_EQ(pick(r).error().detail, "too many messages for one report");
  r.message_ids.assign(50, "m1");
  EXPECT_EQ(*pick(r), std::vector<std::string>{"m1"});
}

TEST_F(ReportPickTest, NewestTwentyWithNoIdsPicked) {
  for (int i = 0; i < 25; ++i) put("m" + std::to_string(100 + i), 100 + i);
  auto got = pick(report_of("peer", safety::ReportKind::chat));
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 20u);
  // Of m100 to m124 the five oldest fall away, which leaves m105 to m124, oldest first.
  EXPECT_EQ(got->front(), "m105");
  EXPECT_EQ(got->back(), "m124");
}

TEST(ReportMedia, TheLargestVariantWithABlobAndAFullKeyIsCarried) {
  store::StoredMessage m;
  m.id = "m";
  EXPECT_FALSE(safety::media_of(m).has_value());
  store::StoredAttachment a;
  a.kind = store::AttachmentKind::Video;
  a.mime_type = "video/mp4";
  a.file_name = "clip.mp4";
  auto variant = [](std::string blob, std::size_t key, std::uint64_t size) {
    store::StoredVariant v;
    v.blob_id = std::move(blob);
    v.key.assign(key, 7);
    v.size = size;
    v.digest = {1, 2};
    return v;
  };
  // Both are larger than the variants added later, but one has no blob id and the other a key of
  // 16 bytes instead of 32, so size must not decide before these are ruled out.
  a.variants = {variant("", 32, 900), variant("short-key", 16, 800)};
  m.attachment = a;
  EXPECT_FALSE(safety::media_of(m).has_value());
  a.variants.push_back(variant("small", 32, 10));
  a.variants.push_back(variant("big", 32, 500));
  a.variants.push_back(variant("big-later", 32, 500));
  // The message holds a copy of the attachment, so it has to be set again after variants are
  // added.
  m.attachment = a;
  auto media = safety::media_of(m);
  ASSERT_TRUE(media.has_value());
  // Two variants share the largest size, 500, and the later one wins.
  EXPECT_EQ(media->blob_id(), "big-later");
  EXPECT_EQ(media->key().size(), 32u);
  EXPECT_EQ(media->size(), 500);
  EXPECT_EQ(media->kind(), "video");
  EXPECT_EQ(media->mime_type(), "video/mp4");
  EXPECT_EQ(media->file_name(), "clip.mp4");
}

}  // namespace
}  // namespace orlind::messenger::test

namespace orlind::messenger::test {
namespace {

// A bot account is refused before anything leaves the device: its server address answers
// nothing, so a request that went out would fail as a network error instead.
TEST(SafetyBot, BotAccountsAreRefusedBeforeAnyRequest) {
  test_support::TempDir dir;
  auto store = store::Store::open(dir.path() / "s.db", store_key());
  ASSERT_TRUE(store.has_value());
  MessengerConfig config;
  config.data_dir = dir.path();
  config.server_url = "http://127.0.0.1:1";
  config.user_id = "bot-1";
  config.device_id = 1;
  config.device_token = "token";
  // Declared before the context, which keeps its address, so that it outlives it; the folder comes
  // first for the same reason.
  util::ManualClock clock;
  auto context =
      test_support::context(std::move(config), std::move(*store), {.clock = &clock, .bot = true});
  Shared& shared = *context;
  // Marked as connected so that the refusal cannot come from being offline.
  shared.connected.store(true);
  const safety::SafetyPort port{shared, {}, {}, {}};
  auto blocked = safety::set_blocked(port, "someone", true);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text(), "invalid argument: bot accounts cannot do this");
  auto refreshed = safety::refresh(port);
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().text(), "invalid argument: bot accounts cannot do this");
  auto reported =
      safety::send_report(port, report_of("someone", safety::ReportKind::contact));
  ASSERT_FALSE(reported);
  EXPECT_EQ(reported.error().text(), "invalid argument: bot accounts cannot do this");
}

}  // namespace
}  // namespace orlind::messenger::test
