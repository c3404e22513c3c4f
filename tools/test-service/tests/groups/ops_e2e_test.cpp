// The v2 group operations of the messenger handle between two accounts on the service: a
// group made through the handle reaches the member, whose info shows it, a rename reaches
// the member, the member may not change the group, and a removal reaches the service. A
// topic the admin adds keeps its posts apart from the main feed on every member.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "groups/group_fixture.h"
#include "messenger/facade/chats.h"
#include "messenger/features/feed_page.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "messenger/records/expiry/chat_timer.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace group_e2e;
using messenger::Engine;

class GroupOps : public GroupE2e {
 protected:
  void SetUp() override {
    GroupE2e::SetUp();
    alice_ = *service().add_device("+15550006001", "alice");
    bob_ = *service().add_device("+15550006002", "bob");
  }
  bool send_text(messenger::Messenger& m, const std::string& chat, const std::string& text,
                 char id, const std::string& topic = {}) {
    return queue(m, chat, text_post(text, id, topic));
  }

  v1::DeviceCredentials alice_, bob_;
};

TEST_F(GroupOps, CreateInfoRenameAndRemoveThroughTheHandle) {
  Texts ta, tb;
  auto a = open(alice_, ta);
  auto b = open(bob_, tb);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(all_keys_published({&alice_, &bob_}));

  auto made = make_group(*a, "Team", false, {bob_.user_id()});
  ASSERT_TRUE(made);
  const std::string chat = made->chat, gid = made->gid;
  ta.chat = tb.chat = chat;
  EXPECT_TRUE(*a->is_group_v2(chat));
  ASSERT_TRUE(send_text(*a, chat, "hello", 'h'));
  ASSERT_TRUE(tb.wait_for("hello"));

  auto seen = b->group_v2_info(chat);
  ASSERT_TRUE(seen && *seen) << (seen ? "absent" : seen.error().text());
  EXPECT_EQ((*seen)->name, "Team");
  EXPECT_FALSE((*seen)->am_admin);
  EXPECT_EQ((*seen)->owner_user_id, alice_.user_id());
  EXPECT_TRUE(*b->is_group_v2(chat));

  // The member may not change the group, and nothing changes for it.
  auto admin = b->group_v2_set_admin(chat, bob_.user_id(), true);
  ASSERT_FALSE(admin);
  EXPECT_EQ(admin.error().text(), "group: only the owner changes admins");
  EXPECT_FALSE(b->group_v2_rename(chat, "Mine"));
  EXPECT_EQ((*b->group_v2_info(chat))->name, "Team");

  ASSERT_TRUE(a->group_v2_rename(chat, "Deck"));
  ASSERT_TRUE(send_text(*a, chat, "renamed", 'r'));
  ASSERT_TRUE(tb.wait_for("renamed"));
  EXPECT_EQ((*b->group_v2_info(chat))->name, "Deck");
  EXPECT_EQ((*a->group_v2_info(chat))->name, "Deck");

  ASSERT_TRUE(a->group_v2_remove_members(chat, {bob_.user_id()}));
  EXPECT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->members.size() == 1; }, kLimit));
  auto after = a->group_v2_info(chat);
  ASSERT_TRUE(after && *after);
  EXPECT_EQ(std::count((*after)->members.begin(), (*after)->members.end(), bob_.user_id()), 0);
  a->close();
  b->close();
}

// The group's disappearing timer is set through the chat's timer call, as in any chat: the
// admin's change reaches the member, whose new messages and chat list then carry it; the
// member's own change is refused.
TEST_F(GroupOps, TheAdminSetsTheGroupsTimerForTheMember) {
  Texts ta, tb;
  auto a = open(alice_, ta);
  auto b = open(bob_, tb);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(all_keys_published({&alice_, &bob_}));
  auto made = make_group(*a, "Timed", false, {bob_.user_id()});
  ASSERT_TRUE(made);
  const std::string chat = made->chat;
  ta.chat = tb.chat = chat;
  ASSERT_TRUE(send_text(*a, chat, "before", 'b'));
  ASSERT_TRUE(tb.wait_for("before"));

  auto set = messenger::facade::set_chat_timer(*a, chat, 3600);
  ASSERT_TRUE(set) << set.error().text();
  ASSERT_TRUE(send_text(*a, chat, "after", 'a'));
  ASSERT_TRUE(tb.wait_for("after"));
  const auto timer_of = [&](messenger::Messenger& m) {
    auto db = m.shared()->db();
    return messenger::expiry::chat_timer(*db, chat).value_or(
        std::pair<std::uint32_t, std::uint32_t>{});
  };
  EXPECT_EQ(timer_of(*a).first, 3600u);
  EXPECT_EQ(timer_of(*b).first, 3600u);
  auto listed = messenger::facade::listed_chat(*b, chat);
  ASSERT_TRUE(listed && *listed);
  EXPECT_EQ((*listed)->chat.expires_in, 3600u);
  EXPECT_FALSE(messenger::facade::set_chat_timer(*b, chat, 60));
  EXPECT_EQ(timer_of(*a).first, 3600u);
  a->close();
  b->close();
}

// The texts of one scope's page as a member's store lists it.
std::vector<std::string> page_texts(messenger::Messenger& m, const std::string& chat,
                                    const messenger::FeedScope& scope) {
  auto page = on_engine<std::vector<std::string>>(m, [chat, scope](Engine& e) {
    std::vector<std::string> out;
    auto rows = messenger::feed_page(e.shared(), chat, scope, std::nullopt, 100);
    if (!rows) return std::vector<std::string>{"error: " + rows.error().text()};
    for (const auto& r : *rows) out.push_back(r.text);
    return out;
  });
  return page.value_or(std::vector<std::string>{"engine did not answer"});
}

class GroupTopics : public GroupOps {
 protected:
  void SetUp() override {
    GroupOps::SetUp();
    carol_ = *service().add_device("+15550006003", "carol");
  }
  v1::DeviceCredentials carol_;
};

TEST_F(GroupTopics, ATopicsPostsStayOutOfTheMainFeedOnEveryMember) {
  Texts ta, tb, tc;
  auto a = open(alice_, ta);
  auto b = open(bob_, tb);
  auto c = open(carol_, tc);
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(all_keys_published({&alice_, &bob_, &carol_}));

  auto made = make_group(*a, "Team", false, {bob_.user_id(), carol_.user_id()});
  ASSERT_TRUE(made);
  const std::string chat = made->chat;
  ta.chat = tb.chat = tc.chat = chat;

  // A topic without an id is a new one; the admin's post after the state tells when each
  // member has applied it.
  messenger::GroupTopicV2 plans;
  plans.title = "Plans";
  ASSERT_TRUE(a->group_v2_set_topics(chat, true, {plans}));
  auto mine = a->group_v2_info(chat);
  ASSERT_TRUE(mine && *mine && (*mine)->topics.size() == 1);
  const std::string topic = (*mine)->topics[0].topic_id;
  ASSERT_EQ(topic.size(), 32u);
  ASSERT_TRUE(send_text(*a, chat, "topics on", 't'));
  ASSERT_TRUE(tb.wait_for("topics on"));
  ASSERT_TRUE(tc.wait_for("topics on"));
  for (auto* m : {b.get(), c.get()}) {
    auto seen = m->group_v2_info(chat);
    ASSERT_TRUE(seen && *seen);
    EXPECT_TRUE((*seen)->topics_on);
    EXPECT_EQ((*seen)->topics, (*mine)->topics);
  }

  ASSERT_TRUE(send_text(*b, chat, "in the topic", 'p', *messenger::group_log::topic_bytes(topic)));
  ASSERT_TRUE(send_text(*c, chat, "in the main feed", 'm'));
  ASSERT_TRUE(ta.wait_for("in the topic") && ta.wait_for("in the main feed"));
  ASSERT_TRUE(tc.wait_for("in the topic"));
  ASSERT_TRUE(tb.wait_for("in the main feed"));

  const auto in_topic = messenger::FeedScope::topic(topic);
  const auto main = messenger::FeedScope::main_feed();
  // A sender keeps no row of a post it queued raw, so each reads the others' posts only.
  struct Reader {
    const char* who;
    messenger::Messenger* m;
    std::vector<std::string> topic_page, main_posts;
  };
  for (const Reader& r : {Reader{"alice", a.get(), {"in the topic"}, {"in the main feed"}},
                          Reader{"bob", b.get(), {}, {"topics on", "in the main feed"}},
                          Reader{"carol", c.get(), {"in the topic"}, {"topics on"}}}) {
    SCOPED_TRACE(r.who);
    EXPECT_EQ(page_texts(*r.m, chat, in_topic), r.topic_page);
    const auto main_page = page_texts(*r.m, chat, main);
    EXPECT_THAT(main_page, ::testing::Not(::testing::Contains("in the topic")));
    for (const auto& text : r.main_posts) EXPECT_THAT(main_page, ::testing::Contains(text));
  }
  a->close();
  b->close();
  c->close();
}

}  // namespace
}  // namespace orlind::testsvc
