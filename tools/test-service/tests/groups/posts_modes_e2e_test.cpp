// v2 group posts and modes between accounts on the service: a member's reaction and seen
// mark come back to the poster as the post's counters (an outsider's query is refused), and
// a channel turned into a group asks its subscriber's consent, which the owner's device acts on.
#include <gtest/gtest.h>

#include "groups/group_fixture.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace group_e2e;

// Each case starts with two fresh accounts on the service. Alice creates the group and Bob is its
// only other member, so every count and mute checked below can be traced to one person's action.
class GroupPostsAndModes : public GroupE2e {
 protected:
  void SetUp() override {
    GroupE2e::SetUp();
    alice_ = *service().add_device("+15550006301", "alice");
    bob_ = *service().add_device("+15550006302", "bob");
  }
  bool send_text(messenger::Messenger& m, const std::string& chat, const std::string& text,
                 char id) {
    // The one character fixes the post's id as well as its text: 'h' gives uuid_text('h'), which
    // the receiver then reports as the id. Use a different character for each post in a case, or
    // two posts would share an id.
    return queue(m, chat, text_post(text, id), uuid_text(id));
  }

  v1::DeviceCredentials alice_, bob_;
};

TEST_F(GroupPostsAndModes, AReactionAndASeenMarkComeBackAsCounters) {
  Texts ta, tb;
  auto a = open(alice_, ta);
  auto b = open(bob_, tb);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(all_keys_published({&alice_, &bob_}));
  auto made = make_group(*a, "Team", false, {bob_.user_id()});
  ASSERT_TRUE(made);
  const std::string chat = made->chat, gid = made->gid;
  ta.chat = tb.chat = chat;
  ASSERT_TRUE(send_text(*a, chat, "hello", 'h'));
  ASSERT_TRUE(tb.wait_for("hello"));
  std::string post;
  {
    // The id is copied out under the lock because the open messenger may still be adding to the
    // map. A missing text would give an empty id here, which the comparison below catches.
    std::lock_guard lock(tb.mutex);
    post = tb.ids["hello"];
  }
  ASSERT_EQ(post, uuid_text('h'));

  const std::string thumbs = "\xF0\x9F\x91\x8D";
  ASSERT_TRUE(b->group_v2_react(post, thumbs));
  auto marked = b->group_v2_mark_seen(chat, post);
  ASSERT_TRUE(marked) << marked.error().text();
  // The result has two layers: an error if the call failed, and a bool for whether a mark was
  // made. A throttled call therefore succeeds with false.
  EXPECT_TRUE(*marked);
  // The chat was just marked: the next mark waits out the throttle.
  EXPECT_FALSE(*b->group_v2_mark_seen(chat, post));
  // Both the reaction and the mark must be on the service before the counters are asked for, or
  // the query could return earlier totals.
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) {
        const auto* g = h.group(gid);
        return g && !g->reaction_tags.empty();
      },
      kLimit));
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) {
        const auto* g = h.group(gid);
        // The colon ends the user id, so an id such as 12 doesn't match a key that starts with
        // 123.
        return g && std::ranges::any_of(g->seen, [&](const auto& s) {
                 return s.first.starts_with(bob_.user_id() + ":") && s.second >= 1;
               });
      },
      kLimit));

  // Poster and reader must get the same numbers. Two ids are asked for and one row comes back: an
  // unknown id is left out, and doesn't fail the query. The single view is Bob's, as Alice marked
  // nothing and his second mark was throttled.
  for (auto* m : {a.get(), b.get()}) {
    auto counted = m->group_v2_counters(chat, {post, "no-such-post"});
    ASSERT_TRUE(counted) << counted.error().text();
    ASSERT_EQ(counted->size(), 1u);
    const auto& c = counted->front();
    EXPECT_EQ(c.post_id, post);
    EXPECT_EQ(c.comments, 0u);
    EXPECT_EQ(c.views, 1u);
    EXPECT_EQ(c.reactions, (std::vector<std::pair<std::string, std::uint32_t>>{{thumbs, 1}}));
  }
  // Taking the reaction back empties the count.
  ASSERT_TRUE(b->group_v2_react(post, std::nullopt));
  // Taking a reaction back adds a second tag and leaves the first in place, so the service's list
  // grows from 1 to 2 while the counted reactions drop to none.
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->reaction_tags.size() == 2; },
      kLimit));
  auto after = a->group_v2_counters(chat, {post});
  ASSERT_TRUE(after) << after.error().text();
  ASSERT_EQ(after->size(), 1u);
  EXPECT_TRUE(after->front().reactions.empty());
  // An account outside the group is refused by the service and learns nothing.
  const auto carol = *service().add_device("+15550006303", "carol");
  Texts tc;
  auto c = open(carol, tc);
  ASSERT_TRUE(c);
  ASSERT_TRUE(keys_published(service(), carol, kLimit));
  auto stranger = c->group_v2_counters(chat, {post});
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error().text(), "group: counters refused");
  c->close();
  // A one-to-one chat id fails with a different error from the outsider's, which keeps the two
  // causes apart.
  auto foreign = a->group_v2_counters("u:" + bob_.user_id(), {post});
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().text(), "group: chat");
  a->close();
  b->close();
}

TEST_F(GroupPostsAndModes, AChannelTurnedIntoAGroupAsksConsentAndTheAnswerUnmutes) {
  Texts ta, tb;
  auto a = open(alice_, ta);
  auto b = open(bob_, tb);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(all_keys_published({&alice_, &bob_}));
  auto made = make_group(*a, "News", true, {bob_.user_id()});
  ASSERT_TRUE(made);
  const std::string chat = made->chat, gid = made->gid;
  ta.chat = tb.chat = chat;
  ASSERT_TRUE(send_text(*a, chat, "first", 'f'));
  ASSERT_TRUE(tb.wait_for("first"));
  EXPECT_TRUE((*b->group_v2_info(chat))->channel);
  // Nothing is asked of a subscriber yet.
  auto early = b->group_v2_consent(chat, true);
  ASSERT_FALSE(early);

  ASSERT_TRUE(a->group_v2_set_mode(chat, false));
  // The mode change alone mutes the subscriber on the service, and the mute lasts until the answer
  // is acted on.
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->muted.contains(bob_.user_id()); },
      kLimit));
  // This post follows the mode change, so its arrival tells that Bob's device has got past the
  // change and his info can be checked.
  ASSERT_TRUE(send_text(*a, chat, "now a group", 'g'));
  ASSERT_TRUE(tb.wait_for("now a group"));
  auto asked = b->group_v2_info(chat);
  ASSERT_TRUE(asked && *asked);
  EXPECT_FALSE((*asked)->channel);
  EXPECT_TRUE((*asked)->pending_consent);

  auto stayed = b->group_v2_consent(chat, true);
  ASSERT_TRUE(stayed) << stayed.error().text();
  EXPECT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && !h.group(gid)->muted.contains(bob_.user_id()); },
      kLimit));
  // A cleared mute would also fit a Bob who had been dropped from the group, so membership is
  // checked separately. Alice's messenger stays open until both waits end, since her device acts
  // on the answer.
  EXPECT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->members.contains(bob_.user_id()); },
      kLimit));
  a->close();
  b->close();
}

}  // namespace
}  // namespace orlind::testsvc
