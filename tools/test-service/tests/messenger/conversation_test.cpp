// Two real messengers, each opened on its own store in a temporary folder, talk through the
// loopback service with the standard subsystems: text goes both ways, each side stores and
// announces what it receives, the sender sees sent and then delivered, and a receiver that
// starts again on the same folder neither loses nor repeats anything. A receiver that reads
// the chat moves the sender's message on to read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/send.h"
#include "messenger/pipelines/devices/engine_layer.h"
#include "messenger/pipelines/devices/trust.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "store/stored_message.h"
#include "store/tables.h"
#include "support/frames.h"
#include "support/messenger_config.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"
#include "util/log.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using test_support::TempDir;
using namespace std::chrono_literals;
namespace ev = messenger::events;

constexpr auto kLimit = 30s;

// Everything one messenger announced, across its restarts, for waits from the test thread.
class Recorder {
 public:
  void attach(messenger::Messenger& m) {
    m.listen([this](messenger::Event e) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
      cv_.notify_all();
    });
  }
  bool wait(const std::function<bool(const std::vector<messenger::Event>&)>& pred) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kLimit, [&] { return pred(events_); });
  }
  // The statuses announced for a message, in order.
  std::vector<int> statuses(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::vector<int> out;
    for (const auto& e : events_)
      if (auto* s = std::get_if<ev::MessageStatusChanged>(&e); s && s->message_id == id)
        out.push_back(s->status);
    return out;
  }
  // Messages this messenger sent itself; their announcements are not counted as received.
  void own(const std::string& id) {
    std::lock_guard lock(mutex_);
    own_.insert(id);
  }
  int added_in(const std::string& chat) {
    std::lock_guard lock(mutex_);
    return added_locked(chat);
  }
  bool wait_added(const std::string& chat, int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kLimit, [&] { return added_locked(chat) >= n; });
  }
  bool wait_status(const std::string& id, int status) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kLimit, [&] {
      for (const auto& e : events_)
        if (auto* s = std::get_if<ev::MessageStatusChanged>(&e);
            s && s->message_id == id && s->status == status)
          return true;
      return false;
    });
  }

 private:
  int added_locked(const std::string& chat) const {
    int n = 0;
    for (const auto& e : events_)
      if (auto* a = std::get_if<ev::MessageAdded>(&e);
          a && a->message.chat_id == chat && !own_.contains(a->message.message_id))
        ++n;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<messenger::Event> events_;
  std::set<std::string> own_;
};

struct Client {
  v1::DeviceCredentials creds;
  std::string phone;
  TempDir dir{"orlind-messenger-e2e"};
  Recorder recorder;
  std::unique_ptr<messenger::Messenger> messenger;
};

constexpr int kSent = static_cast<int>(store::MessageStatus::sent);
constexpr int kDelivered = static_cast<int>(store::MessageStatus::delivered);
constexpr int kRead = static_cast<int>(store::MessageStatus::read);

class MessengerConversation : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_.creds = *service().add_device("+15550002001", "alice laptop");
    alice_.phone = "+15550002001";
    bob_.creds = *service().add_device("+15550002002", "bob laptop");
    open(alice_);
    open(bob_);
    ASSERT_TRUE(alice_.messenger && bob_.messenger);
    // Both have published their keys before anyone claims them.
    for (Client* c : {&alice_, &bob_}) ASSERT_TRUE(keys_published(service(), c->creds, kLimit));
  }
  void TearDown() override {
    for (Client* c : {&alice_, &bob_})
      if (c->messenger) c->messenger->close();
    ServiceFixture::TearDown();
  }

  void open(Client& c, std::chrono::milliseconds poll = 200ms) {
    messenger::MessengerConfig config = config_for(service(), c.creds, c.dir.path());
    config.phone = c.phone;
    auto m = messenger::Messenger::open(std::move(config), quick_options(poll));
    ASSERT_TRUE(m.has_value()) << m.error().text();
    c.recorder.attach(**m);
    c.messenger = std::move(*m);
  }

  std::string send(Client& from, const Client& to, const std::string& text) {
    messenger::outbound::TextMessage message;
    message.chat_id = to.creds.user_id();
    message.text = text;
    auto view = messenger::facade::send_text(*from.messenger, message);
    EXPECT_TRUE(view.has_value()) << (view ? "" : view.error().text());
    if (!view) return {};
    from.recorder.own(view->message_id);
    return view->message_id;
  }

  static int count(Client& c, const std::string& sql) {
    auto db = messenger::MessengerParts::shared(*c.messenger)->db();
    auto stmt = db->connection().prepare(sql);
    if (!stmt || !stmt->step().value_or(false)) return -1;
    return static_cast<int>(stmt->int64(0).value_or(-1));
  }

  // Sends and waits for the whole way: stored and announced on the other side, sent and
  // then delivered on this one.
  void exchange(Client& from, Client& to, const std::string& text, int added_before) {
    const std::string id = send(from, to, text);
    ASSERT_FALSE(id.empty());
    last_sent_ = id;
    EXPECT_TRUE(to.recorder.wait_added(from.creds.user_id(), added_before + 1)) << text;
    EXPECT_TRUE(from.recorder.wait_status(id, kDelivered)) << text;
    const auto seen = from.recorder.statuses(id);
    ASSERT_FALSE(seen.empty());
    // Sent comes before delivered, and no status goes back.
    EXPECT_EQ(seen.front(), kSent) << text;
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]) << text;
  }

  Client alice_, bob_;
  std::string last_sent_;
};

TEST_F(MessengerConversation, TextGoesBothWaysIsDeliveredAndSurvivesARestartOnce) {
  const std::string a = alice_.creds.user_id(), b = bob_.creds.user_id();
  exchange(alice_, bob_, "hello bob", 0);
  const std::string hello = last_sent_;
  {
    // Alice has no profile yet; her text still told Bob her number.
    auto db = messenger::MessengerParts::shared(*bob_.messenger)->db();
    auto row = store::contacts(*db).row(a);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->phone, "+15550002001");
  }

  // Bob reads Alice's chat: her message goes on from delivered to read, never back.
  ASSERT_TRUE(bob_.messenger->mark_read(a));
  EXPECT_TRUE(alice_.recorder.wait_status(hello, kRead));
  const auto seen = alice_.recorder.statuses(hello);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), kSent);
  EXPECT_EQ(seen.back(), kRead);
  EXPECT_NE(std::find(seen.begin(), seen.end(), kDelivered), seen.end());
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
  EXPECT_EQ(count(alice_, "SELECT COUNT(*) FROM messages WHERE outgoing = 1 AND status = 4"), 1);
  EXPECT_EQ(count(bob_, "SELECT unread FROM chats"), 0);
  EXPECT_TRUE(bob_.recorder.wait([&](const std::vector<messenger::Event>& es) {
    for (const auto& e : es)
      if (auto* r = std::get_if<ev::ChatRead>(&e); r && r->chat_id == a) return true;
    return false;
  }));

  exchange(bob_, alice_, "hello alice", 0);
  exchange(alice_, bob_, "how are you", 1);
  EXPECT_EQ(count(bob_, "SELECT COUNT(*) FROM messages"), 3);
  EXPECT_EQ(count(alice_, "SELECT COUNT(*) FROM messages"), 3);

  // Bob stops and starts again on the same folder.
  bob_.messenger->close();
  bob_.messenger.reset();
  open(bob_);
  ASSERT_TRUE(bob_.messenger);
  // The state, not the event: the engine may connect before the recorder listens.
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!bob_.messenger->connected() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(bob_.messenger->connected());
  EXPECT_EQ(count(bob_, "SELECT COUNT(*) FROM messages"), 3);
  exchange(alice_, bob_, "after the restart", 2);
  exchange(bob_, alice_, "back again", 1);
  // Nothing arrived twice and nothing is stored twice (own sends are announced too).
  EXPECT_EQ(bob_.recorder.added_in(a), 3);
  EXPECT_EQ(alice_.recorder.added_in(b), 2);
  EXPECT_EQ(count(bob_, "SELECT COUNT(*) FROM messages"), 5);
  EXPECT_EQ(count(alice_, "SELECT COUNT(*) FROM messages"), 5);
  // Every outgoing message of both reached at least delivered.
  EXPECT_EQ(count(alice_, "SELECT COUNT(*) FROM messages WHERE outgoing = 1 AND status < 2"), 0);
  EXPECT_EQ(count(bob_, "SELECT COUNT(*) FROM messages WHERE outgoing = 1 AND status < 2"), 0);
}

TEST_F(MessengerConversation, ASendNeedsNoReceiveTimeoutToReachTheEngine) {
  // The sender's wait on its socket now lasts an hour: only the send's own
  // wake-up can bring its engine to the outbox in time.
  const Address a = address_of(alice_.creds);
  alice_.messenger->close();
  alice_.messenger.reset();
  ASSERT_TRUE(service().wait_until([&](const Hub& hub) { return !hub.connected(a); }, kLimit));
  open(alice_, std::chrono::hours(1));
  ASSERT_TRUE(alice_.messenger);
  ASSERT_TRUE(service().wait_until([&](const Hub& hub) { return hub.connected(a); }, kLimit));
  // The first may still meet the engine at work after connecting; once it is
  // delivered, the engine has nothing left to do but wait on the socket.
  exchange(alice_, bob_, "first", 0);
  exchange(alice_, bob_, "second, to an idle engine", 1);
}

// Every line the core logs while the test runs, at every level.
class LogLines {
 public:
  LogLines() {
    util::set_log_level(util::LogLevel::debug);
    previous_ = util::set_log_sink([this](util::LogArea, util::LogLevel, std::string_view text) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(text);
      cv_.notify_all();
    });
  }
  ~LogLines() {
    util::set_log_sink(std::move(previous_));
    util::set_log_level(util::LogLevel::info);
  }
  bool wait_for(std::string_view part) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kLimit, [&] {
      return std::any_of(lines_.begin(), lines_.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
    });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  util::LogSink previous_;
};

TEST_F(MessengerConversation, TheLogsOfAConversationHoldNoTokenKeyTextOrNumber) {
  LogLines log;
  exchange(alice_, bob_, "a secret of alice", 0);
  exchange(bob_, alice_, "a secret of bob", 0);

  // A device whose token the service refuses, and a store key to look for.
  Client stranger;
  stranger.creds = alice_.creds;
  const std::string bad_token = "known-test-token-7f3a9c";
  stranger.creds.set_device_token(bad_token);
  messenger::MessengerConfig config = config_for(service(), stranger.creds, stranger.dir.path());
  const std::vector<std::uint8_t> key(32, 0x5a);
  config.store_key = crypto::SecretBytes(std::vector<std::uint8_t>(key));
  messenger::OpenOptions options;
  options.sweep_media = false;
  auto m = messenger::Messenger::open(std::move(config), std::move(options));
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_TRUE(log.wait_for("failed: device token rejected"));
  (*m)->close();
  bob_.messenger->close();  // an end that is not a failure

  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  const std::string key_text(key.begin(), key.end());
  const std::vector<std::string> secrets = {
      bad_token,
      alice_.creds.device_token(),
      bob_.creds.device_token(),
      key_text,
      util::to_hex(key),
      util::to_base64(key),
      "a secret of",
      "+15550002001",
      "15550002002",
  };
  for (const auto& line : lines)
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(MessengerConversation, ABrokenVerificationHoldsSendsUntilTheNewKeysAreAccepted) {
  const std::string b = bob_.creds.user_id();
  exchange(alice_, bob_, "before", 0);
  {
    // Alice had verified Bob; his keys changed since.
    messenger::devices::StoredTrust broken;
    broken.verified_at_ms = 1;
    broken.broken = true;
    broken.broken_at_ms = 2;
    auto db = messenger::MessengerParts::shared(*alice_.messenger)->db();
    ASSERT_TRUE(messenger::devices::save_trust(*db, b, broken).has_value());
  }
  messenger::outbound::TextMessage message;
  message.chat_id = b;
  message.text = "held";
  auto refused = messenger::facade::send_text(*alice_.messenger, message);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, messenger::MessengerErrorKind::verification_broken);
  EXPECT_EQ(refused.error().text(), "verification broken: " + b);
  EXPECT_EQ(count(alice_, "SELECT COUNT(*) FROM messages"), 1);

  const auto& layer = messenger::MessengerParts::device_layer(*alice_.messenger);
  ASSERT_TRUE(layer);
  {
    auto db = messenger::MessengerParts::shared(*alice_.messenger)->db();
    ASSERT_TRUE(messenger::devices::accept_keys(*db, layer->accepted, b, true).has_value());
  }
  exchange(alice_, bob_, "after accepting", 1);
}

}  // namespace
}  // namespace orlind::testsvc
