// A contact who logs out and signs in again on a new device: what was sent meanwhile, to the
// contact and to a group of both, reaches the new device as soon as it is known, and its
// status follows that device's receipts, while the sender keeps running.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "fixture.h"
#include "messenger/base/folders.h"
#include "messenger/facade/account_service.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/legacy_groups.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/send.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "messenger/records/groups/legacy_record.h"
#include "store/tables.h"
#include "support/messenger_config.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace std::chrono_literals;
namespace ev = messenger::events;
namespace groups = messenger::groups;

constexpr auto kLimit = 30s;

// The texts a messenger received by chat, and the newest status of each message it sent.
struct Seen {
  std::mutex mutex;
  std::condition_variable cv;
  std::multimap<std::string, std::string> texts;
  std::map<std::string, std::uint8_t> statuses;

  void add(const messenger::Event& e) {
    std::lock_guard lock(mutex);
    if (const auto* s = std::get_if<ev::MessageStatusChanged>(&e))
      statuses[s->message_id] = s->status;
    if (const auto* a = std::get_if<ev::MessageAdded>(&e);
        a && a->message.message && !a->message.message->outgoing)
      texts.emplace(a->message.chat_id, a->message.message->text);
    cv.notify_all();
  }
  bool got(const std::string& chat, const std::string& text) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit, [&] {
      for (auto [it, end] = texts.equal_range(chat); it != end; ++it)
        if (it->second == text) return true;
      return false;
    });
  }
  bool status(const std::string& id, store::MessageStatus want) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit, [&] {
      auto it = statuses.find(id);
      return it != statuses.end() && it->second == store::status_code(want);
    });
  }
};

struct Client {
  v1::DeviceCredentials creds;
  test_support::TempDir dir{"orlind-new-device"};
  std::unique_ptr<Seen> seen = std::make_unique<Seen>();
  std::unique_ptr<messenger::Messenger> messenger;
};

class NewDevice : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_.creds = *service().add_device(kAlice, "alice laptop");
    bob_.creds = *service().add_device(kBob, "bob laptop");
    for (Client* c : {&alice_, &bob_}) ASSERT_NO_FATAL_FAILURE(open(*c));
    for (Client* c : {&alice_, &bob_})
      ASSERT_TRUE(testing::keys_published(service(), c->creds, kLimit));
  }
  void TearDown() override {
    for (Client* c : {&alice_, &bob_})
      if (c->messenger) c->messenger->close();
    ServiceFixture::TearDown();
  }

  void open(Client& c) {
    // Service calls (the logout's among them) go to the plain HTTP address, as the app's do.
    auto config = testing::config_for(service(), c.creds, c.dir.path());
    config.server_url = service().http_url();
    auto m = messenger::Messenger::open(std::move(config), testing::quick_options());
    ASSERT_TRUE(m.has_value()) << m.error().text();
    (*m)->listen([seen = c.seen.get()](const messenger::Event& e) { seen->add(e); });
    c.messenger = std::move(*m);
  }

  std::string send(Client& from, const std::string& chat, const std::string& text) {
    messenger::outbound::TextMessage message;
    message.chat_id = chat;
    message.text = text;
    auto view = messenger::facade::send_text(*from.messenger, message);
    EXPECT_TRUE(view.has_value()) << (view ? "" : view.error().text());
    return view ? view->message_id : std::string();
  }

  // The group's row, written into the new device's store before it opens (signing in again on
  // the same computer takes over the earlier device's chats).
  void carry_group(const Client& to, const std::string& chat) {
    auto db = messenger::MessengerParts::shared(*alice_.messenger)->db();
    auto g = groups::Group::load(*db, chat);
    ASSERT_TRUE(g && *g);
    auto config = testing::config_for(service(), to.creds, to.dir.path());
    auto store = store::Store::open(messenger::db_path(config), std::vector<std::uint8_t>(32, 9));
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE((*g)->save(*store));
  }

  static constexpr const char* kAlice = "+15550003001";
  static constexpr const char* kBob = "+15550003002";
  Client alice_, bob_;
};

TEST_F(NewDevice, WhatWasSentWhileTheContactWasLoggedOutReachesItsNewDeviceAndIsDelivered) {
  const std::string a = alice_.creds.user_id(), b = bob_.creds.user_id();
  const std::string hello = send(alice_, b, "hello");
  ASSERT_TRUE(bob_.seen->got(a, "hello"));
  ASSERT_TRUE(alice_.seen->status(hello, store::MessageStatus::delivered));
  auto made = messenger::legacy_groups::create(*alice_.messenger, "Pair", {b}, std::nullopt);
  ASSERT_TRUE(made.has_value()) << made.error().text();
  const std::string chat = *made;
  {
    std::unique_lock lock(bob_.seen->mutex);
    ASSERT_TRUE(bob_.seen->cv.wait_for(lock, kLimit, [&] {
      return messenger::legacy_groups::info(*bob_.messenger, chat).has_value();
    }));
  }

  // Bob logs out on his laptop: the device leaves the account, and its messenger closes.
  auto left = messenger::facade::revoke_device(*bob_.messenger, bob_.creds.device_id());
  ASSERT_TRUE(left.has_value()) << left.error().text();
  bob_.messenger->close();
  bob_.messenger.reset();

  const std::string direct = send(alice_, b, "while you were out");
  const std::string posted = send(alice_, chat, "group while you were out");
  ASSERT_FALSE(direct.empty());
  ASSERT_FALSE(posted.empty());

  // He signs in again: a new device of the same account, holding the group as the earlier
  // device's chats gave it.
  Client again;
  again.creds = *service().add_device(kBob, "bob laptop");
  ASSERT_NE(again.creds.device_id(), bob_.creds.device_id());
  ASSERT_NO_FATAL_FAILURE(carry_group(again, chat));
  ASSERT_NO_FATAL_FAILURE(open(again));
  EXPECT_TRUE(again.seen->got(a, "while you were out"));
  EXPECT_TRUE(again.seen->got(chat, "group while you were out"));
  EXPECT_TRUE(alice_.seen->status(direct, store::MessageStatus::delivered));
  EXPECT_TRUE(alice_.seen->status(posted, store::MessageStatus::delivered));

  // What Alice sends now goes to the new device alone, and is delivered.
  const std::string later = send(alice_, chat, "group after your return");
  EXPECT_TRUE(again.seen->got(chat, "group after your return"));
  EXPECT_TRUE(alice_.seen->status(later, store::MessageStatus::delivered));
  again.messenger->close();
}

}  // namespace
}  // namespace orlind::testsvc
