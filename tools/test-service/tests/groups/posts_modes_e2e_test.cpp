// v2 group posts and modes between accounts on the service: a member's reaction and seen
// mark come back to the poster as the post's counters (an outsider's query is refused), and
// a channel turned into a group asks its subscriber's consent, which the owner's device acts on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <mutex>

#include "content.pb.h"
#include "fixture.h"
#include "messenger/engine/engine.h"
#include "messenger/group_engine/round_state.h"
#include "messenger/inbound/view.h"
#include "messenger/messenger.h"
#include "messenger/outbound/outgoing_content.h"
#include "proto/conversation.h"
#include "support/messenger_config.h"
#include "support/on_engine.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using messenger::Engine;

constexpr auto kLimit = 30s;

// The texts one messenger received in one chat.
struct Texts {
  std::mutex mutex;
  std::condition_variable cv;
  std::string chat;
  std::vector<std::string> seen;
  std::map<std::string, std::string> ids;  // text -> message id

  void add(const messenger::Event& e) {
    std::lock_guard lock(mutex);
    if (auto* m = std::get_if<messenger::events::MessageAdded>(&e))
      if (m->message.chat_id == chat && m->message.message) {
        seen.push_back(m->message.message->text);
        ids[m->message.message->text] = m->message.message_id;
      }
    cv.notify_all();
  }
  bool wait_for(const std::string& text) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit,
                       [&] { return std::find(seen.begin(), seen.end(), text) != seen.end(); });
  }
};

class GroupPostsAndModes : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_ = *service().add_device("+15550006301", "alice");
    bob_ = *service().add_device("+15550006302", "bob");
  }
  std::unique_ptr<messenger::Messenger> open(const v1::DeviceCredentials& c, Texts& texts) {
    auto m = messenger::Messenger::open(config_for(service(), c, dir_.path() / c.user_id()),
                                        quick_options());
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().text());
    if (!m) return nullptr;
    (*m)->listen([&texts](const messenger::Event& e) { texts.add(e); });
    return std::move(*m);
  }
  // The message id of a post whose 16 id bytes are all `id`, as the store keeps it.
  static std::string uuid_text(char id) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(id));
    std::string out;
    for (int i = 0; i < 16; ++i) {
      if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
      out += h;
    }
    return out;
  }
  bool send_text(messenger::Messenger& m, const std::string& chat, const std::string& text,
                 char id) {
    v1::Content body;
    body.mutable_chat_message()->set_message_id(std::string(16, id));
    body.mutable_chat_message()->mutable_text()->set_text(text);
    return on_engine<bool>(m, [chat, body, id](Engine& e) {
             auto db = e.shared().db();
             const bool ok = db->insert_outbox(uuid_text(id),
                                               messenger::outbound::outbox_item(chat, body, false,
                                                                                false),
                                               false)
                                 .has_value();
             e.gv2()->round_due = true;
             e.mark_outbox_due();
             return ok;
           })
        .value_or(false);
  }

  test_support::TempDir dir_;
  v1::DeviceCredentials alice_, bob_;
};

TEST_F(GroupPostsAndModes, AReactionAndASeenMarkComeBackAsCounters) {
  Texts ta, tb;
  auto a = open(alice_, ta);
  auto b = open(bob_, tb);
  ASSERT_TRUE(a && b);
  for (const auto* d : {&alice_, &bob_}) ASSERT_TRUE(keys_published(service(), *d, kLimit));
  auto made = a->create_group_v2_with("Team", false, {bob_.user_id()}, false, std::nullopt);
  ASSERT_TRUE(made) << made.error().text();
  const std::string chat = *made;
  const std::string gid = *proto::parse_group_chat_id(chat);
  ta.chat = tb.chat = chat;
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->members.size() == 2; }, kLimit));
  ASSERT_TRUE(send_text(*a, chat, "hello", 'h'));
  ASSERT_TRUE(tb.wait_for("hello"));
  std::string post;
  {
    std::lock_guard lock(tb.mutex);
    post = tb.ids["hello"];
  }
  ASSERT_EQ(post, uuid_text('h'));

  const std::string thumbs = "\xF0\x9F\x91\x8D";
  ASSERT_TRUE(b->group_v2_react(post, thumbs));
  auto marked = b->group_v2_mark_seen(chat, post);
  ASSERT_TRUE(marked) << marked.error().text();
  EXPECT_TRUE(*marked);
  // The chat was just marked: the next mark waits out the throttle.
  EXPECT_FALSE(*b->group_v2_mark_seen(chat, post));
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) {
        const auto* g = h.group(gid);
        return g && !g->reaction_tags.empty();
      },
      kLimit));
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) {
        const auto* g = h.group(gid);
        return g && std::ranges::any_of(g->seen, [&](const auto& s) {
                 return s.first.starts_with(bob_.user_id() + ":") && s.second >= 1;
               });
      },
      kLimit));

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
  for (const auto* d : {&alice_, &bob_}) ASSERT_TRUE(keys_published(service(), *d, kLimit));
  auto made = a->create_group_v2_with("News", true, {bob_.user_id()}, false, std::nullopt);
  ASSERT_TRUE(made) << made.error().text();
  const std::string chat = *made;
  const std::string gid = *proto::parse_group_chat_id(chat);
  ta.chat = tb.chat = chat;
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->members.size() == 2; }, kLimit));
  ASSERT_TRUE(send_text(*a, chat, "first", 'f'));
  ASSERT_TRUE(tb.wait_for("first"));
  EXPECT_TRUE((*b->group_v2_info(chat))->channel);
  // Nothing is asked of a subscriber yet.
  auto early = b->group_v2_consent(chat, true);
  ASSERT_FALSE(early);

  ASSERT_TRUE(a->group_v2_set_mode(chat, false));
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->muted.contains(bob_.user_id()); },
      kLimit));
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
  EXPECT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->members.contains(bob_.user_id()); },
      kLimit));
  a->close();
  b->close();
}

}  // namespace
}  // namespace orlind::testsvc
