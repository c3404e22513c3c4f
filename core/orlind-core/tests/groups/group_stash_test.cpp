/*
 * Tests a stored list of messages set aside for later, kept as JSON in one metadata row. Pushing
 * loads the list, applies the limits on age, count and size, and writes it back, while save stores
 * a list as given, which is how the tests set up full or outdated states. Tests that expect no
 * change compare the raw row before and after.
 */
#include "messenger/records/groups/group_stash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/temp_dir.h"
#include "util/encoding.h"

namespace orlind::messenger::group_stash {
namespace {

constexpr std::int64_t kNow = 2'000'000'000'000;

// The defaults make a small, fresh group post; tests override just what they probe. The braces
// fill the fields by position, so their order here must follow the struct.
Stashed post(std::string user, std::uint32_t device, std::string envelope,
             std::size_t content_size = 10, std::string chat = "g:chat",
             std::int64_t stashed_ms = kNow) {
  return {std::move(chat),
          std::move(user),
          device,
          std::string(32, 'k'),
          std::move(envelope),
          1,
          5,
          std::string(content_size, 'c'),
          stashed_ms};
}

class Stash : public ::testing::Test {
 protected:
  // Declared before the store so that the directory exists when the database opens and is removed
  // only after it closes.
  test_support::TempDir dir;
  Store store = *Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 9));

  std::vector<Stashed> entries() { return *load(store); }
  std::optional<store::Bytes> raw() { return *store.raw_meta("group_stash"); }
  // Success does not mean the entry was kept: a push that drops its own entry also succeeds, so
  // tests look at the list afterwards.
  void push_ok(Stashed e, std::int64_t now = kNow) { ASSERT_TRUE(push(store, std::move(e), now)); }
};

TEST_F(Stash, StoredFormAndDamage) {
  push_ok(post("u", 1, "e1"));
  auto list = entries();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], post("u", 1, "e1"));
  const auto text = to_json(list);
  EXPECT_EQ(text.substr(0, 29), "[{\"chat\":\"g:chat\",\"user\":\"u\",");
  // Ten bytes of content become 16 characters including two of padding; the unpadded form below
  // counts as damage.
  EXPECT_NE(text.find("\"content\":\"Y2NjY2NjY2NjYw==\""), std::string::npos);
  EXPECT_EQ(to_json({}), "[]");

  const std::string damaged[] = {
      "not json",
      "[{\"chat\":\"g\",\"user\":\"u\",\"device\":1,\"identity_key\":[],\"envelope_id\":[],"
      "\"seq\":1,\"server_time_ms\":1,\"content\":\"\"}]",  // no stashed_ms
      "[{\"chat\":\"g\",\"user\":\"u\",\"device\":1,\"identity_key\":[],\"envelope_id\":[],"
      "\"seq\":1,\"server_time_ms\":1,\"content\":\"Y2M\",\"stashed_ms\":1}]",  // unpadded
      "[] x",
  };
  // One bad entry, or text after the end, makes the whole list read as empty and not as an error,
  // and the next push then replaces it.
  for (const auto& d : damaged) {
    SCOPED_TRACE(d);
    ASSERT_TRUE(store.set_meta("group_stash", util::as_bytes(d)));
    EXPECT_TRUE(entries().empty());
  }
  push_ok(post("v", 2, "e2"));
  EXPECT_EQ(entries().size(), 1u);
  // Entries are also accepted as plain arrays with the values in field order.
  EXPECT_TRUE(from_json("[[\"g\",\"u\",1,[],[],1,1,\"\",1]]"));
}

TEST_F(Stash, PushLimits) {
  // One byte over the limit is dropped quietly and no row is created; exactly the limit is kept.
  push_ok(post("u", 1, "big", kMaxContent + 1));
  EXPECT_EQ(raw(), std::nullopt);
  push_ok(post("u", 1, "edge", kMaxContent));
  EXPECT_EQ(entries().size(), 1u);

  // A duplicate does not even rewrite the row.
  const auto before = raw();
  // The content is shorter than in the stored entry, so a duplicate is recognised without
  // comparing content.
  push_ok(post("u", 1, "edge"));
  EXPECT_EQ(raw(), before);

  // Age: 14 days go, a millisecond less stays, the future stays, own-device entries stay.
  ASSERT_TRUE(save(
      store, {post("a", 1, "old", 1, "g:c", kNow - kMaxAgeMs),
              post("a", 1, "young", 1, "g:c", kNow - kMaxAgeMs + 1),
              post("a", 1, "future", 1, "g:c", kNow + 1000), post("a", 1, "own", 1, "own:x", 0)}));
  push_ok(post("b", 1, "new"));
  std::vector<std::string> ids;
  for (const auto& e : entries()) ids.push_back(e.envelope_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"young", "future", "own", "new"}));
}

TEST_F(Stash, CountLimits) {
  std::vector<Stashed> list;
  // One sender in a hundred different chats: the limit of 100 counts across chats, so the next
  // post pushes out d0.
  for (int i = 0; i < 100; ++i)
    list.push_back(post("u", 1, "d" + std::to_string(i), 1, "g:" + std::to_string(i)));
  ASSERT_TRUE(save(store, list));
  push_ok(post("u", 1, "next", 1, "g:other"));
  auto after = entries();
  EXPECT_EQ(after.size(), 100u);
  EXPECT_EQ(after.front().envelope_id, "d1");
  EXPECT_EQ(after.back().envelope_id, "next");

  list.clear();
  // Now each sender has one entry, so only the overall limit of 300 applies and the oldest, from
  // u0, goes.
  for (int i = 0; i < 300; ++i)
    list.push_back(post("u" + std::to_string(i), 1, "t", 1, "g:" + std::to_string(i)));
  ASSERT_TRUE(save(store, list));
  push_ok(post("new", 1, "t", 1, "g:new"));
  after = entries();
  EXPECT_EQ(after.size(), 300u);
  EXPECT_EQ(after.front().user, "u1");
}

TEST_F(Stash, SizeLimitDropsTheLargestSender) {
  // 1,048,000 bytes: A holds 600,000 in 20 posts, B 448,000 in 14.
  std::vector<Stashed> list;
  for (int i = 0; i < 20; ++i) list.push_back(post("A", 1, "a" + std::to_string(i), 30'000, "g:a"));
  for (int i = 0; i < 14; ++i) list.push_back(post("B", 1, "b" + std::to_string(i), 32'000, "g:b"));
  ASSERT_TRUE(save(store, list));
  // The new post brings the total to 1,049,000, which is too much. B's single posts are larger,
  // but A holds more in total, so A's oldest goes and leaves 1,019,000.
  push_ok(post("C", 1, "c", 1'000, "g:c"));
  auto now = entries();
  ASSERT_EQ(now.size(), 34u);  // one of A's went
  EXPECT_EQ(now.front().envelope_id, "a1");
  EXPECT_EQ(now.back().envelope_id, "c");

  // A newcomer that would itself be the largest sender loses and nothing changes.
  list.clear();
  // Forty senders hold 26,000 bytes each. The newcomer's 30,000 would bring the total to 1,070,000
  // and make it the largest sender, so its own post is the one dropped.
  for (int i = 0; i < 40; ++i)
    list.push_back(post("s" + std::to_string(i), 1, "x", 26'000, "g:" + std::to_string(i)));
  ASSERT_TRUE(save(store, list));  // 1,040,000 bytes
  const auto before = raw();
  push_ok(post("big", 1, "y", 30'000, "g:y"));
  EXPECT_EQ(raw(), before);
}

TEST_F(Stash, PruneAndRemove) {
  // An own-device entry expires at exactly the age limit; o3 is a millisecond younger and stays.
  // The group post of the same age stays too.
  ASSERT_TRUE(save(store, {post("me", 2, "o1", 1, "own:a", kNow - kMaxOwnAgeMs),
                           post("me", 2, "o2", 1, "own:b", kNow - kMaxOwnAgeMs - 5),
                           post("me", 3, "o3", 1, "own:c", kNow - kMaxOwnAgeMs + 1),
                           post("u", 1, "g1", 1, "g:c", kNow - kMaxOwnAgeMs)}));
  auto pruned = prune(store, kNow);
  ASSERT_TRUE(pruned);
  // Two entries expired, but both came from device 2, which is reported once.
  ASSERT_EQ(pruned->own_devices.size(), 1u);
  EXPECT_EQ(pruned->own_devices[0].first, 2u);
  EXPECT_TRUE(pruned->any_left);
  EXPECT_EQ(entries().size(), 2u);

  const auto before = raw();
  // Removing something that is not there succeeds and leaves the row as it was.
  ASSERT_TRUE(remove(store, "u", "nothing"));
  EXPECT_EQ(raw(), before);
  ASSERT_TRUE(remove(store, "u", "g1"));
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].envelope_id, "o3");
}

}  // namespace
}  // namespace orlind::messenger::group_stash
