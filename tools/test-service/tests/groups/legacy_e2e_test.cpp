// Messages of a first-generation group between three real messengers: each member's post
// reaches the other two, once, in the group's chat.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <variant>

#include "fixture.h"
#include "legacy_groups.pb.h"
#include "messenger/event.h"
#include "messenger/groups/legacy_record.h"
#include "messenger/inbound/view.h"
#include "messenger/messenger.h"
#include "messenger/outbound/send_text.h"
#include "messenger/shared.h"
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

  void add(const messenger::Event& e) {
    const auto* added = std::get_if<messenger::events::MessageAdded>(&e);
    if (!added || !added->message.message || added->message.message->outgoing) return;
    std::lock_guard lock(mutex);
    texts.emplace(added->message.chat_id, added->message.message->text);
    cv.notify_all();
  }
  bool wait_for(const std::string& chat, std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 20s, [&] { return texts.count(chat) >= n; });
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
      auto m = messenger::Messenger::open(
          testing::config_for(service(), creds_[i], dir_.path() / names[i]), testing::quick_options());
      ASSERT_TRUE(m.has_value()) << m.error().text();
      m_[i] = std::move(*m);
      m_[i]->listen([this, i](const messenger::Event& e) { inbox_[i].add(e); });
    }
    for (const auto& c : creds_) ASSERT_TRUE(testing::keys_published(service(), c, 20s));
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

  bool send(int i, const std::string& chat, const std::string& text) {
    messenger::outbound::SendServices services;
    services.is_member = [](store::Store& st, const std::string& c,
                            const std::string& user) -> std::expected<bool, store::StoreError> {
      auto g = groups::Group::load(st, c);
      if (!g) return std::unexpected(g.error());
      return *g && (*g)->is_member(user);
    };
    auto sent = messenger::outbound::send_text_with(*m_[i], {chat, text}, services);
    EXPECT_TRUE(sent.has_value()) << (sent ? "" : sent.error().text());
    return sent.has_value();
  }

  test_support::TempDir dir_;
  v1::DeviceCredentials creds_[3];
  std::unique_ptr<messenger::Messenger> m_[3];
  Inbox inbox_[3];
};

// Fresh devices that hold no sessions with each other yet: each post starts them.
TEST_F(LegacyGroup, EachMembersPostReachesTheOtherTwo) {
  const std::string chat = store_group();
  ASSERT_TRUE(send(0, chat, "from alice"));
  ASSERT_TRUE(send(1, chat, "from bob"));
  ASSERT_TRUE(send(2, chat, "from carol"));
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

}  // namespace
}  // namespace orlind::testsvc
