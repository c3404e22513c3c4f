// Pages of a group chat by scope: comments under one post, one topic, the main feed.
#include "messenger/features/feed_page.h"

#include <gtest/gtest.h>

#include "chats/chats_fixture.h"

namespace orlind::messenger::testing {
namespace {

class FeedPageTest : public ChatsFixture {
 protected:
  // Returns the texts in page order, so one comparison checks both which messages were chosen and
  // how they are sorted. A failed page is recorded and reads as empty.
  std::vector<std::string> texts(const FeedScope& scope, std::uint32_t limit = 50,
                                 std::optional<std::string_view> before = std::nullopt) {
    auto page = feed_page(*shared, kChat, scope, before, limit);
    EXPECT_TRUE(page);
    std::vector<std::string> out;
    for (const auto& m : page.value_or(std::vector<ChatMessage>{})) out.push_back(m.text);
    return out;
  }
  const std::string kChat = "g:" + std::string(32, 'a');
};

TEST_F(FeedPageTest, ScopesNeverMixAndPagesAreOldestFirst) {
  // Posts carry neither a thread root nor a topic, which is what places them in the main feed.
  const std::string post_a = put(kChat, 10, "post a");
  const std::string post_b = put(kChat, 11, "post b");
  for (int i = 0; i < 3; ++i)
    put(kChat, 20 + i, "on a " + std::to_string(i),
        [&](store::StoredMessage& m) { m.thread_root = post_a; });
  put(kChat, 30, "on b", [&](store::StoredMessage& m) { m.thread_root = post_b; });
  put(kChat, 40, "in topic", [](store::StoredMessage& m) { m.topic_id = "news"; });
  // Must not appear in any result below, since every read names kChat.
  put("g:" + std::string(32, 'b'), 50, "other chat");

  using V = std::vector<std::string>;
  EXPECT_EQ(texts(FeedScope::thread(post_a)), (V{"on a 0", "on a 1", "on a 2"}));
  EXPECT_EQ(texts(FeedScope::thread(post_b)), (V{"on b"}));
  EXPECT_EQ(texts(FeedScope::topic("news")), (V{"in topic"}));
  // An empty or absent topic id means the main feed, not a topic with an empty name.
  for (const auto& main : {FeedScope::main_feed(), FeedScope::topic(""), FeedScope::topic({})})
    EXPECT_EQ(texts(main), (V{"post a", "post b"}));
  // The newest two, still oldest first; then the one before them.
  EXPECT_EQ(texts(FeedScope::thread(post_a), 2), (V{"on a 1", "on a 2"}));
  // Read again as whole messages because texts() drops the ids, and the next call needs one as its
  // cursor.
  auto page = feed_page(*shared, kChat, FeedScope::thread(post_a), std::nullopt, 2);
  ASSERT_TRUE(page && page->size() == 2);
  // The cursor is exclusive: it names "on a 1", so only "on a 0" is left before it.
  EXPECT_EQ(texts(FeedScope::thread(post_a), 2, (*page)[0].id), (V{"on a 0"}));
}

TEST_F(FeedPageTest, TheLimitIsClampedToOneAndFiveHundred) {
  // Two more than the upper bound, so a read that ignored the clamp would return 502. Times start
  // at 1.
  for (int i = 0; i < 502; ++i) put(kChat, i + 1, "m" + std::to_string(i));
  EXPECT_EQ(texts(FeedScope::main_feed(), 0).size(), 1u);
  EXPECT_EQ(texts(FeedScope::main_feed(), 10'000).size(), 500u);
}

}  // namespace
}  // namespace orlind::messenger::testing
