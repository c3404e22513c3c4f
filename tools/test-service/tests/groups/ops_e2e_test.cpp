// The v2 group operations of the messenger handle between two accounts on the service: a
// group made through the handle reaches the member, whose info shows it, a rename reaches
// the member, the member may not change the group, and a removal reaches the service.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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

  void add(const messenger::Event& e) {
    std::lock_guard lock(mutex);
    if (auto* m = std::get_if<messenger::events::MessageAdded>(&e))
      if (m->message.chat_id == chat && m->message.message) seen.push_back(m->message.message->text);
    cv.notify_all();
  }
  bool wait_for(const std::string& text) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit,
                       [&] { return std::find(seen.begin(), seen.end(), text) != seen.end(); });
  }
};

class GroupOps : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_ = *service().add_device("+15550006001", "alice");
    bob_ = *service().add_device("+15550006002", "bob");
  }
  std::unique_ptr<messenger::Messenger> open(const v1::DeviceCredentials& c, Texts& texts) {
    auto m = messenger::Messenger::open(config_for(service(), c, dir_.path() / c.user_id()),
                                        quick_options());
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().text());
    if (!m) return nullptr;
    (*m)->listen([&texts](const messenger::Event& e) { texts.add(e); });
    return std::move(*m);
  }
  bool send_text(messenger::Messenger& m, const std::string& chat, const std::string& text,
                 char id) {
    v1::Content body;
    body.mutable_chat_message()->set_message_id(std::string(16, id));
    body.mutable_chat_message()->mutable_text()->set_text(text);
    return on_engine<bool>(m, [chat, body](Engine& e) {
             auto db = e.shared().db();
             const bool ok = db->insert_outbox(std::nullopt,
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

TEST_F(GroupOps, CreateInfoRenameAndRemoveThroughTheHandle) {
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
  EXPECT_TRUE(*a->is_group_v2(chat));
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->members.size() == 2; }, kLimit));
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

}  // namespace
}  // namespace orlind::testsvc
