// The handle as the call interface sees it: this file includes the public header and
// nothing of the engine, opens a profile with the standard subsystems and uses the calls
// that answer on the caller's thread.
#include <gtest/gtest.h>

#include <vector>

#include "messenger/facade/messenger.h"
#include "store/store_test_support.h"

namespace orlind::messenger {
namespace {

template <class T>
constexpr bool complete = requires { sizeof(T); };
static_assert(!complete<Engine>, "the public header shows nothing of the engine");

TEST(MessengerSurface, OpensServesItsCallsAndCloses) {
  store::testing::TempDir dir;
  MessengerConfig config;
  config.data_dir = dir.file("profile");
  config.server_url = "ws://127.0.0.1:1/v1/ws";  // nothing listens: the engine stays offline
  config.user_id = "@me";
  config.device_id = 1;
  config.device_token = "token";
  config.store_key = crypto::SecretBytes(store::testing::root_key(7));
  OpenOptions options;
  options.sweep_media = false;
  auto opened = Messenger::open(std::move(config), std::move(options));
  ASSERT_TRUE(opened) << opened.error().text();
  auto& m = **opened;
  std::vector<Event> seen;
  m.listen([&](Event e) { seen.push_back(std::move(e)); });
  EXPECT_FALSE(m.connected());

  EXPECT_TRUE(m.read_receipts().value_or(false));
  ASSERT_TRUE(m.set_read_receipts(false));
  EXPECT_FALSE(m.read_receipts().value_or(true));
  EXPECT_TRUE(m.mark_read("@peer"));  // nothing unread: nothing to announce
  EXPECT_TRUE(m.set_typing("@peer", true));  // offline: not queued
  EXPECT_FALSE(m.set_typing("@me", true));

  m.close();
  EXPECT_TRUE(m.closed());
  EXPECT_FALSE(m.post(commands::Wake{}));
  auto turn = m.turn_credentials();
  ASSERT_FALSE(turn);
  EXPECT_EQ(turn.error().text(), "messenger is closed");
  EXPECT_EQ(m.set_typing("@peer", true).error().text(), "messenger is closed");
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace orlind::messenger
