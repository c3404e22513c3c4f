// Earlier registrations of the account beside the open profile: real database files in a
// temporary data folder, taken over once, highest first, never deleted; what cannot be
// opened is recorded, what fails half-way is not.
#include "messenger/features/relogin/adopt.h"

#include <gtest/gtest.h>

#include <fstream>

#include "messenger/base/folders.h"
#include "messenger/base/shared.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/context.h"

namespace orlind::messenger::relogin {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kKey = 7;

class Adoption : public ::testing::Test {
 protected:
  MessengerConfig config_of(std::uint32_t device) const {
    MessengerConfig config;
    config.data_dir = dir.path();
    config.server_url = "http://127.0.0.1:1";
    config.user_id = "@me";
    config.device_id = device;
    config.store_key = crypto::SecretBytes(store::testing::root_key(kKey));
    return config;
  }
  // The open profile of device `device`, whose events are kept in `heard`.
  std::shared_ptr<Shared> open_current(std::uint32_t device, std::uint8_t key = kKey) {
    auto config = config_of(device);
    config.store_key = crypto::SecretBytes(store::testing::root_key(key));
    auto store = store::Store::open(db_path(config), store::testing::root_key(key));
    EXPECT_TRUE(store);
    auto shared = test_support::context(std::move(config), std::move(*store));
    shared->listen([this](Event e) {
      if (const auto* c = std::get_if<events::ChatChanged>(&e)) heard.push_back(c->chat_id);
    });
    return shared;
  }
  // An earlier profile's database holding messages (id, chat), written with `key`.
  fs::path earlier(std::uint32_t device, std::vector<std::pair<std::string, std::string>> messages,
                   std::uint8_t key = kKey) {
    const auto path = db_path(config_of(device));
    auto store = store::Store::open(path, store::testing::root_key(key));
    EXPECT_TRUE(store);
    std::int64_t at = 100;
    for (auto& [id, chat] : messages) {
      store::StoredMessage m;
      m.id = id;
      m.peer = chat;
      m.text = "text of " + id;
      m.sent_at = at++;
      m.status = store::MessageStatus::sent;
      EXPECT_TRUE(store::messages(*store).insert(m));
    }
    return path;
  }
  static std::optional<std::string> recorded(Shared& s) {
    auto db = s.db();
    auto v = db->meta(kAdoptedKey);
    if (!*v) return std::nullopt;
    return std::string((*v)->begin(), (*v)->end());
  }
  static void record(Shared& s, std::string_view text) {
    auto db = s.db();
    ASSERT_TRUE(db->set_meta(
        kAdoptedKey, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  }
  static std::size_t messages(Shared& s) {
    auto db = s.db();
    return store::messages(*db).ids()->size();
  }
  bool work_files_left() const {
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().extension() == ".jsonl") return true;
    return false;
  }

  store::testing::TempDir dir;
  std::vector<std::string> heard;
};

TEST_F(Adoption, TakesOverEachEarlierProfileOnceHighestFirstAndKeepsItsFile) {
  const auto third = earlier(3, {{"a1", "@ann"}, {"a2", "@ann"}});
  const auto first = earlier(1, {{"a1", "@ann"}, {"b1", "@bob"}});  // a1 is there already
  auto current = open_current(4);

  auto adopted = adopt(*current);
  ASSERT_TRUE(adopted) << adopted.error().text();
  EXPECT_EQ(*adopted, (Adopted{.chats = 2, .messages = 3}));
  EXPECT_EQ(messages(*current), 3u);
  EXPECT_EQ(recorded(*current), "1,3");
  // Profile 3's chat is announced before profile 1 brings its own.
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), "@ann");
  EXPECT_EQ(heard.back(), "@bob");
  EXPECT_TRUE(fs::is_regular_file(third));
  EXPECT_TRUE(fs::is_regular_file(first));
  EXPECT_FALSE(work_files_left());

  // A second call finds everything recorded, even with a new message in an earlier store.
  earlier(3, {{"a3", "@ann"}});
  auto again = adopt(*current);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, Adopted{});
  EXPECT_EQ(messages(*current), 3u);
}

TEST(AdoptedSet, ReadsLenientlyAndIsWrittenAscending) {
  const struct {
    std::string text;
    std::set<std::uint32_t> numbers;
  } cases[] = {
      {"", {}},
      {" 3 ,x,+4,", {3, 4}},
      {"1,3,4", {1, 3, 4}},
      {"++5,-1,4294967296,4294967295", {4294967295u}},
      {"\xff"
       "1,2,\t7\n",
       {2, 7}},
      {"0x2, 8 9,0", {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_adopted(c.text), c.numbers) << c.text;
  EXPECT_EQ(adopted_text({4, 1, 3}), "1,3,4");
  EXPECT_EQ(adopted_text({}), "");
}

TEST_F(Adoption, ARecordedNumberIsSkippedAndTheRecordIsRewrittenWhole) {
  earlier(3, {{"c1", "@cy"}});
  earlier(5, {{"e1", "@eve"}});
  auto current = open_current(6);
  record(*current, " 3 ,x,+4,");
  auto adopted = adopt(*current);
  ASSERT_TRUE(adopted) << adopted.error().text();
  EXPECT_EQ(*adopted, (Adopted{.chats = 1, .messages = 1}));
  EXPECT_EQ(recorded(*current), "3,4,5");
}

TEST_F(Adoption, WhatIsNotAnEarlierDatabaseIsLeftAndWhatDoesNotOpenIsRecorded) {
  fs::create_directory(db_path(config_of(4)));  // a folder: skipped
  std::ofstream(db_path(config_of(3)), std::ios::binary) << std::string(4096, 'x');
  earlier(2, {{"k1", "@kim"}}, kKey + 1);  // another store key
  earlier(1, {{"m1", "@max"}});
  auto current = open_current(5);
  auto adopted = adopt(*current);
  ASSERT_TRUE(adopted) << adopted.error().text();
  EXPECT_EQ(*adopted, (Adopted{.chats = 1, .messages = 1}));
  // The store of another key is not given up: that key may come back.
  EXPECT_EQ(recorded(*current), "1,3");
  EXPECT_TRUE(fs::is_directory(db_path(config_of(4))));
  EXPECT_EQ(fs::file_size(db_path(config_of(3))), 4096u);
  EXPECT_FALSE(work_files_left());
}

// A sign-in under a keyring that lacks the old key, then one under the old keyring again: the
// first leaves the old store alone each time, the second takes it over.
TEST_F(Adoption, AStoreOfAnotherKeyIsTakenOverOnceThatKeyOpensAProfile) {
  earlier(1, {{"m1", "@max"}, {"m2", "@max"}});
  {
    auto other_key = open_current(2, kKey + 1);
    for (int round = 0; round < 2; ++round) {
      auto adopted = adopt(*other_key);
      ASSERT_TRUE(adopted) << adopted.error().text();
      EXPECT_EQ(*adopted, Adopted{});
      EXPECT_EQ(recorded(*other_key), std::nullopt);
    }
  }
  auto same_key = open_current(3);
  auto adopted = adopt(*same_key);
  ASSERT_TRUE(adopted) << adopted.error().text();
  EXPECT_EQ(*adopted, (Adopted{.chats = 1, .messages = 2}));
  // Profile 2 was made under the other key: it waits as well.
  EXPECT_EQ(recorded(*same_key), "1");
}

TEST_F(Adoption, TheFirstDevicesHaveNothingBeforeThem) {
  for (const std::uint32_t device : {0u, 1u}) {
    auto current = open_current(device);
    auto adopted = adopt(*current);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(*adopted, Adopted{});
    EXPECT_EQ(recorded(*current), std::nullopt);
  }
}

TEST_F(Adoption, AFailureLeavesTheProfileToTheNextCall) {
  earlier(1, {{"a1", "@ann"}});
  auto current = open_current(2);
  const auto work = dir.file("orlind-" + profile_hash("@me", 2) + "-adopt-1.jsonl");

  // The work file cannot be written: the export's error, nothing recorded.
  fs::create_directory(work);
  auto blocked = adopt(*current);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text(), "invalid argument: cannot write the history archive");
  EXPECT_EQ(recorded(*current), std::nullopt);
  fs::remove(work);

  // Closing stops the import before its first batch; the work file goes.
  current->stop.store(true);
  auto closed = adopt(*current);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, MessengerErrorKind::closed);
  EXPECT_EQ(recorded(*current), std::nullopt);
  EXPECT_FALSE(fs::exists(work));

  // A stale work file from an earlier attempt is written anew.
  current->stop.store(false);
  std::ofstream(work, std::ios::binary) << "{\"t\":\"header\",\"v\":2}\n" << std::string(9000, 'z');
  auto adopted = adopt(*current);
  ASSERT_TRUE(adopted) << adopted.error().text();
  EXPECT_EQ(*adopted, (Adopted{.chats = 1, .messages = 1}));
  EXPECT_EQ(recorded(*current), "1");
  EXPECT_FALSE(fs::exists(work));
}

}  // namespace
}  // namespace orlind::messenger::relogin
