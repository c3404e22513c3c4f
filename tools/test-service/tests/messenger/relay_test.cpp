// Relay credentials of a real messenger over the loopback service when the service stops
// answering: the request ends with the engine's own network error at its request time-out,
// before the asker's longer limit, and the next answer is fetched again.
#include <gtest/gtest.h>

#include <chrono>

#include "fixture.h"
#include "messenger/facade/messenger.h"
#include "support/messenger_config.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class RelayCredentials : public ServiceFixture {
 protected:
  Options service_options() const override {
    Options o;
    o.ice_servers = {{{"turn:127.0.0.1:3478"}, "u", "c"}};
    o.turn_ttl_s = 7200;
    return o;
  }
};

TEST_F(RelayCredentials, AStalledServiceEndsTheWaitWithANetworkError) {
  auto creds = *service().add_device("+15550005001", "laptop");
  test_support::TempDir dir{"orlind-relay"};
  messenger::OpenOptions options = quick_options(50ms);
  options.timings.request_timeout = 300ms;
  options.timings.turn_wait_extra = 5s;
  auto m = messenger::Messenger::open(config_for(service(), creds, dir.path()), std::move(options));
  ASSERT_TRUE(m.has_value()) << m.error().text();
  const Address self{creds.user_id(), creds.device_id()};
  ASSERT_TRUE(service().wait_until([&](const Hub& hub) { return hub.connected(self); }, 30s));

  ASSERT_TRUE(service().stall(self));
  auto stalled = (*m)->turn_credentials();
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(stalled.error().kind, messenger::MessengerErrorKind::network);
  // The engine answers ("connection lost", or "not connected" when another stalled request
  // ended the connection first), not the asker's own limit.
  EXPECT_NE(stalled.error().text(), "network error: no answer to the TURN request");

  // Once the service answers again, credentials come and are kept.
  ASSERT_TRUE(service().stall(self, false));
  std::expected<messenger::TurnCredentials, messenger::MessengerError> got =
      std::unexpected(messenger::MessengerError::closed());
  // Offline answers come at once; the engine reconnects by its back-off.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!got && std::chrono::steady_clock::now() < deadline) got = (*m)->turn_credentials();
  ASSERT_TRUE(got.has_value()) << got.error().text();
  ASSERT_EQ(got->ice_servers.size(), 1u);
  EXPECT_EQ((*m)->turn_credentials().value_or(messenger::TurnCredentials{}), *got);
  (*m)->close();
}

}  // namespace
}  // namespace orlind::testsvc
