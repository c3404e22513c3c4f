// Messages of a first-generation group between three real messengers: each member's post
// reaches the other two, once, in the group's chat; its status follows the members'
// receipts; members that restart between posts lose and repeat nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <variant>

#include "fixture.h"
#include "legacy_groups.pb.h"
#include "messenger/base/event.h"
#include "messenger/base/shared.h"
#include "messenger/facade/chats.h"
#include "messenger/facade/legacy_groups.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/send.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "messenger/records/backup/state.h"
#include "messenger/records/groups/legacy_record.h"
#include "store/tables.h"
#include "support/messenger_config.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace groups = messenger::groups;

// The incoming texts one messenger announced, by chat.
struct Inbox {
  std::mutex mutex;
  std::condition_variable cv;
  std::multimap<std::string, std::string> texts;

  std::map<std::string, std::uint8_t> statuses;  // by message id, the latest

  void add(const messenger::Event& e) {
    if (const auto* s = std::get_if<messenger::events::MessageStatusChanged>(&e)) {
      std::lock_guard lock(mutex);
      statuses[s->message_id] = s->status;
      cv.notify_all();
      return;
    }
    const auto* added = std::get_if<messenger::events::MessageAdded>(&e);
    if (!added || !added->message.message || added->message.message->outgoing) {
      // Waits on what the store holds (a group's settings) wake with every event.
      std::lock_guard lock(mutex);
      cv.notify_all();
      return;
    }
    std::lock_guard lock(mutex);
    texts.emplace(added->message.chat_id, added->message.message->text);
    cv.notify_all();
  }
  bool wait_for(const std::string& chat, std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 20s, [&] { return texts.count(chat) >= n; });
  }
  bool wait_status(const std::string& id, store::MessageStatus status) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 20s, [&] {
      auto it = statuses.find(id);
      return it != statuses.end() && it->second == store::status_code(status);
    });
  }
  std::multiset<std::string> of(const std::string& chat) {
    std::lock_guard lock(mutex);
    std::multiset<std::string> out;
    for (auto [it, end] = texts.equal_range(chat); it != end; ++it) out.insert(it->second);
    return out;
  }
};

class LegacyGroup : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    const char* names[] = {"alice", "bob", "carol"};
    for (int i = 0; i < 3; ++i) {
      creds_[i] = *service().add_device("+1555000900" + std::to_string(i), names[i]);
      ASSERT_NO_FATAL_FAILURE(open(i));
    }
    for (const auto& c : creds_) ASSERT_TRUE(testing::keys_published(service(), c, 20s));
  }

  void open(int i) {
    const char* names[] = {"alice", "bob", "carol"};
    auto m = messenger::Messenger::open(
        testing::config_for(service(), creds_[i], dir_.path() / names[i]), testing::quick_options());
    ASSERT_TRUE(m.has_value()) << m.error().text();
    m_[i] = std::move(*m);
    m_[i]->listen([this, i](const messenger::Event& e) { inbox_[i].add(e); });
  }
  void restart(int i) {
    m_[i]->close();
    m_[i].reset();
    ASSERT_NO_FATAL_FAILURE(open(i));
  }

  // The texts of the chat's stored messages from others, as the member's store has them.
  std::multiset<std::string> stored_texts(int i, const std::string& chat) {
    auto db = m_[i]->shared()->db();
    auto page = store::messages(*db).page(chat, store::SubFilter::any(), std::nullopt, 100);
    EXPECT_TRUE(page.has_value());
    std::multiset<std::string> out;
    if (page)
      for (const auto& m : *page)
        if (!m.outgoing && !m.system && !m.notice) out.insert(m.text);
    return out;
  }

  // The same state on every member's device: alice owns the group, bob and carol are members.
  std::string store_group() {
    v1::GroupState s;
    s.set_group_id(std::string(16, 'L'));
    s.set_version(2);
    s.set_name("Climbers");
    for (int i = 0; i < 3; ++i) {
      auto* member = s.add_members();
      member->set_user_id(creds_[i].user_id());
      member->set_role(i == 0 ? 2 : 0);
    }
    groups::Group g;
    g.chat = groups::chat_id(s.group_id());
    const std::string bytes = s.SerializeAsString();
    g.record.state.assign(bytes.begin(), bytes.end());
    g.state = s;
    for (auto& m : m_) {
      auto db = m->shared()->db();
      EXPECT_TRUE(g.save(*db).has_value());
    }
    return g.chat;
  }

  // The id of the stored post; empty when the send failed.
  std::string send(int i, const std::string& chat, const std::string& text) {
    messenger::outbound::SendServices services;
    services.is_member = [](store::Store& st, const std::string& c,
                            const std::string& user) -> std::expected<bool, store::StoreError> {
      auto g = groups::Group::load(st, c);
      if (!g) return std::unexpected(g.error());
      return *g && (*g)->is_member(user);
    };
    messenger::outbound::TextMessage post;
    post.chat_id = chat;
    post.text = text;
    auto sent = messenger::facade::send_text(*m_[i], post, services);
    EXPECT_TRUE(sent.has_value()) << (sent ? "" : sent.error().text());
    return sent ? sent->message_id : std::string();
  }

  test_support::TempDir dir_;
  v1::DeviceCredentials creds_[3];
  // Before the messengers, so that they close before what their listeners write into goes.
  Inbox inbox_[3];
  std::unique_ptr<messenger::Messenger> m_[3];
};

// Fresh devices that hold no sessions with each other yet: each post starts them.
TEST_F(LegacyGroup, EachMembersPostReachesTheOtherTwo) {
  const std::string chat = store_group();
  ASSERT_FALSE(send(0, chat, "from alice").empty());
  ASSERT_FALSE(send(1, chat, "from bob").empty());
  ASSERT_FALSE(send(2, chat, "from carol").empty());
  for (int i = 0; i < 3; ++i) {
    const bool got = inbox_[i].wait_for(chat, 2);
    std::lock_guard lock(inbox_[i].mutex);
    std::string seen;
    for (const auto& [c, t] : inbox_[i].texts) seen += c + "=" + t + "; ";
    EXPECT_TRUE(got) << i << ": " << seen;
  }
  EXPECT_EQ(inbox_[0].of(chat), (std::multiset<std::string>{"from bob", "from carol"}));
  EXPECT_EQ(inbox_[1].of(chat), (std::multiset<std::string>{"from alice", "from carol"}));
  EXPECT_EQ(inbox_[2].of(chat), (std::multiset<std::string>{"from alice", "from bob"}));
}


// A post counts as delivered once both other members' devices have it, and as read once both
// have read it.
TEST_F(LegacyGroup, APostsStatusFollowsEveryMembersReceipts) {
  const std::string chat = store_group();
  const std::string id = send(0, chat, "rope check");
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(inbox_[0].wait_status(id, store::MessageStatus::delivered));
  ASSERT_TRUE(inbox_[1].wait_for(chat, 1));
  ASSERT_TRUE(inbox_[2].wait_for(chat, 1));
  ASSERT_TRUE(m_[1]->mark_read(chat).has_value());
  ASSERT_TRUE(m_[2]->mark_read(chat).has_value());
  EXPECT_TRUE(inbox_[0].wait_status(id, store::MessageStatus::read));
  auto db = m_[0]->shared()->db();
  auto stored = store::messages(*db).find(id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->status, store::MessageStatus::read);
}

// Bob and carol restart between posts, and bob posts right after his restart: every post is
// stored once on each other member, none lost and none repeated.
TEST_F(LegacyGroup, MembersRestartingBetweenPostsLoseAndRepeatNothing) {
  const std::string chat = store_group();
  ASSERT_FALSE(send(0, chat, "one").empty());
  ASSERT_TRUE(inbox_[1].wait_for(chat, 1));
  ASSERT_TRUE(inbox_[2].wait_for(chat, 1));
  ASSERT_NO_FATAL_FAILURE(restart(1));
  ASSERT_NO_FATAL_FAILURE(restart(2));
  ASSERT_FALSE(send(1, chat, "two").empty());
  ASSERT_FALSE(send(0, chat, "three").empty());
  ASSERT_TRUE(inbox_[0].wait_for(chat, 1));
  ASSERT_TRUE(inbox_[1].wait_for(chat, 2));
  ASSERT_TRUE(inbox_[2].wait_for(chat, 3));
  // Once everything has arrived everywhere, a last round of restarts brings nothing back.
  ASSERT_NO_FATAL_FAILURE(restart(0));
  ASSERT_NO_FATAL_FAILURE(restart(1));
  ASSERT_FALSE(send(2, chat, "four").empty());
  ASSERT_TRUE(inbox_[0].wait_for(chat, 2));
  ASSERT_TRUE(inbox_[1].wait_for(chat, 3));
  EXPECT_EQ(stored_texts(0, chat), (std::multiset<std::string>{"two", "four"}));
  EXPECT_EQ(stored_texts(1, chat), (std::multiset<std::string>{"one", "three", "four"}));
  EXPECT_EQ(stored_texts(2, chat), (std::multiset<std::string>{"one", "two", "three"}));
  EXPECT_EQ(inbox_[0].of(chat), (std::multiset<std::string>{"two", "four"}));
  EXPECT_EQ(inbox_[1].of(chat), (std::multiset<std::string>{"one", "three", "four"}));
  EXPECT_EQ(inbox_[2].of(chat), (std::multiset<std::string>{"one", "two", "three"}));
}

// The group's disappearing timer is set like one of a one-to-one chat and reaches every
// member: each sees the change as a notice line, and a post sent after it disappears on every
// device, the unread copies counting from the send. Once only admins edit, a member's change is
// refused with its reason and changes nothing.
TEST_F(LegacyGroup, AMemberSetsTheGroupsTimerForEveryoneUntilOnlyAdminsEdit) {
  const std::string chat = store_group();
  const auto timer_of = [&](int i) {
    auto v = messenger::legacy_groups::info(*m_[i], chat);
    return v ? v->expires_in_s : 0u;
  };
  const auto wait_timer = [&](int i, std::uint32_t secs) {
    std::unique_lock lock(inbox_[i].mutex);
    return inbox_[i].cv.wait_for(lock, 20s, [&] { return timer_of(i) == secs; });
  };
  auto set = messenger::facade::set_chat_timer(*m_[1], chat, 120);
  ASSERT_TRUE(set.has_value()) << set.error().text();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(wait_timer(i, 120)) << i;
  const auto notices = [&](int i) {
    auto db = m_[i]->shared()->db();
    auto page = store::messages(*db).page(chat, store::SubFilter::any(), std::nullopt, 100);
    std::vector<std::uint32_t> out;
    if (page)
      for (const auto& m : *page)
        if (m.notice && m.notice->kind == 1) out.push_back(m.notice->expires_in_s);
    return out;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(notices(i), std::vector<std::uint32_t>{120}) << i;

  const std::string id = send(0, chat, "gone in two minutes");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(inbox_[0].wait_status(id, store::MessageStatus::delivered));
  ASSERT_TRUE(inbox_[2].wait_for(chat, 1));
  for (int i : {0, 2}) {
    auto db = m_[i]->shared()->db();
    auto m = store::messages(*db).find(id);
    ASSERT_TRUE(m && *m) << i;
    EXPECT_EQ((*m)->expires_in, 120u) << i;
    ASSERT_TRUE((*m)->expire_at.has_value()) << i << ": the timer runs from the send";
    EXPECT_LE(*(*m)->expire_at, (*m)->sent_at + 120'000 + 1000) << i;
  }

  messenger::legacy_groups::Update admins_only;
  admins_only.only_admins_can_edit = true;
  ASSERT_TRUE(messenger::legacy_groups::update(*m_[0], chat, admins_only).has_value());
  std::unique_lock lock(inbox_[1].mutex);
  ASSERT_TRUE(inbox_[1].cv.wait_for(lock, 20s, [&] {
    auto v = messenger::legacy_groups::info(*m_[1], chat);
    return v && v->only_admins_can_edit;
  }));
  lock.unlock();
  auto refused = messenger::facade::set_chat_timer(*m_[1], chat, 3600);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "invalid argument: only admins edit this group");
  EXPECT_EQ(timer_of(1), 120u);
  auto owner = messenger::facade::set_chat_timer(*m_[0], chat, 0);
  ASSERT_TRUE(owner.has_value()) << owner.error().text();
  EXPECT_TRUE(wait_timer(1, 0));
}

// Leaving is the person's own choice: the next backup may hold less than the last one.
TEST_F(LegacyGroup, LeavingLetsTheNextBackupHoldLess) {
  const std::string chat = store_group();
  const auto shrink_allowed = [&](int i) {
    auto db = m_[i]->shared()->db();
    return messenger::backup::load(*db).value().allow_shrink;
  };
  ASSERT_FALSE(shrink_allowed(1));
  auto left = messenger::legacy_groups::leave(*m_[1], chat);
  ASSERT_TRUE(left.has_value()) << left.error().text();
  EXPECT_TRUE(shrink_allowed(1));
  EXPECT_FALSE(shrink_allowed(0)) << "only the one who left";
}

}  // namespace
}  // namespace orlind::testsvc
