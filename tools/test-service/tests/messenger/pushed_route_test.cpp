// Pushed routes between a real messenger and the loopback service: the device registers
// its route key, a route the service seals for it is verified, stored and put in force,
// the engine moves onto the pushed node over the address the route names, and a
// tampered route changes nothing.
#include <gtest/gtest.h>

#include <chrono>

#include "fixture.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "net/routes/node_entry.h"
#include "support/frames.h"
#include "support/messenger_config.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using test_support::TempDir;
using namespace std::chrono_literals;

constexpr auto kLimit = 20s;
constexpr std::array<std::uint8_t, 6> kHandle = {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

class PushedRoutes : public ServiceFixture {
 protected:
  Options service_options() const override {
    Options o;
    o.ping_interval_s = 1;  // a pong, and with it a pushed route, every second
    return o;
  }
  void SetUp() override {
    ServiceFixture::SetUp();
    creds_ = *service().add_device("+15550006001", "routes");
    self_ = address_of(creds_);
  }
  void TearDown() override {
    if (m_) m_->close();
    ServiceFixture::TearDown();
  }
  void open() {
    auto config = config_for(service(), creds_, dir_.path());
    config.server_list_key = service().signing_key_base64();
    auto options = quick_options();
    // The background check of a new node follows its acceptance at once.
    options.timings.route_check_min = 1ms;
    options.timings.route_check_max = 2ms;
    auto m = messenger::Messenger::open(std::move(config), std::move(options));
    ASSERT_TRUE(m.has_value()) << m.error().text();
    m_ = std::move(*m);
  }
  messenger::Shared& shared() { return *messenger::MessengerParts::shared(*m_); }
  messenger::RouteState& routes() { return messenger::MessengerParts::holders(*m_).routes; }
  bool wait_device(const std::function<bool(const DeviceState&)>& pred) {
    return service().wait_until(
        [&](const Hub& hub) {
          const DeviceState* d = hub.device(self_);
          return d != nullptr && pred(*d);
        },
        kLimit);
  }
  // A node on the service's plain port under a name no resolver knows: only the address
  // in the route can reach it.
  RoutePush node_route(std::uint64_t seq, std::uint32_t expires) {
    RoutePush push;
    push.seq = seq;
    push.nodes = {net::routes::encode_node(kHandle, expires, false, "127.0.0.1",
                                           service().plain_port(), "node1.invalid", "/v1/ws")};
    return push;
  }
  std::string node_url() {
    return "http://node1.invalid:" + std::to_string(service().plain_port());
  }

  TempDir dir_{"orlind-pushed-routes"};
  v1::DeviceCredentials creds_;
  Address self_;
  std::unique_ptr<messenger::Messenger> m_;
};

TEST_F(PushedRoutes, AVerifiedRouteIsAppliedAndTheNextDialUsesItsAddress) {
  open();
  ASSERT_TRUE(wait_device([](const DeviceState& d) { return d.route_key.size() == 32; }));

  const auto now_s = static_cast<std::uint32_t>(*service().now_ms() / 1000);
  ASSERT_TRUE(service().push_route(self_, node_route(1, now_s + 3600)));
  // The device names the accepted sequence number in its next ping; then it checks the
  // node, pre-opens to it and greets the service again over it.
  ASSERT_TRUE(wait_device([](const DeviceState& d) { return d.route_seq_seen == 1; }));
  {
    auto key = shared().db()->meta("route_key_registered");
    ASSERT_TRUE(key && *key);
    EXPECT_EQ((*key)->size(), 16u);
  }
  std::uint64_t pings_at_switch = 0;
  ASSERT_TRUE(wait_device([&](const DeviceState& d) {
    pings_at_switch = d.pings;
    return d.hellos >= 2;
  }));
  ASSERT_TRUE(wait_device([&](const DeviceState& d) { return d.pings > pings_at_switch; }));
  {
    auto rt = routes().runtime();
    ASSERT_TRUE(rt->has_value());
    EXPECT_EQ((*rt)->state().seq, 1u);
    ASSERT_EQ((*rt)->state().nodes.size(), 1u);
    EXPECT_EQ((*rt)->state().nodes[0].handle, "0a0b0c0d0e0f");
  }
  {
    auto endpoints = shared().endpoints();
    EXPECT_EQ(endpoints->live(), std::vector<std::string>{node_url()});
    EXPECT_EQ(endpoints->current(), node_url());
  }
  EXPECT_TRUE(*service().connected(self_));

  // A route whose record was changed after signing is refused and changes nothing.
  auto tampered = node_route(2, now_s + 7200);
  tampered.nodes = {net::routes::encode_node(kHandle, now_s + 7200, false, "127.0.0.2", 1,
                                             "node2.invalid", "/v1/ws")};
  tampered.tamper = true;
  ASSERT_TRUE(service().push_route(self_, tampered));
  const auto pings = [&] {
    std::uint64_t n = 0;
    (void)service().inspect([&](const Hub& hub) { n = hub.device(self_)->pings; });
    return n;
  }();
  // Two pongs later the blob has been handed out at least once.
  ASSERT_TRUE(wait_device([&](const DeviceState& d) { return d.pings >= pings + 2; }));
  {
    auto rt = routes().runtime();
    EXPECT_GE((*rt)->rejected(), 1u);
    EXPECT_EQ((*rt)->state().seq, 1u);
    EXPECT_EQ((*rt)->state().nodes.at(0).entry.ips, std::vector<std::string>{"127.0.0.1"});
  }
  EXPECT_EQ(shared().endpoints()->live(), std::vector<std::string>{node_url()});
  EXPECT_EQ(routes().seq(), 1u);

  // The accepted route outlives a restart and is in force before the first connection.
  m_->close();
  m_.reset();
  open();
  EXPECT_EQ(routes().seq(), 1u);
  EXPECT_EQ(shared().endpoints()->live(), std::vector<std::string>{node_url()});
}

TEST_F(PushedRoutes, AServiceWithoutRoutesIsNotAskedAgainForADay) {
  ASSERT_TRUE(service().set_routes_offered(false));
  open();
  ASSERT_TRUE(wait_device([](const DeviceState& d) { return d.route_key_uploads == 1; }));
  // A new connection would register again; the back-off holds it, also across a restart.
  ASSERT_TRUE(service().close_connection(self_));
  std::uint64_t hellos = 0;
  (void)service().inspect([&](const Hub& hub) { hellos = hub.device(self_)->hellos; });
  std::uint64_t pings = 0;
  ASSERT_TRUE(wait_device([&](const DeviceState& d) {
    pings = d.pings;
    return d.hellos > hellos;
  }));
  // The first ping of the new session follows the registration step of its first pass.
  ASSERT_TRUE(wait_device([&](const DeviceState& d) { return d.pings > pings; }));
  auto until = shared().db()->meta("route_unsupported_until");
  ASSERT_TRUE(until && *until);
  EXPECT_EQ((*until)->size(), 8u);
  EXPECT_EQ(routes().runtime()->value().unsupported_until() > *service().now_ms(), true);
  std::uint64_t uploads = 0;
  (void)service().inspect([&](const Hub& hub) { uploads = hub.device(self_)->route_key_uploads; });
  EXPECT_EQ(uploads, 1u);
}

}  // namespace
}  // namespace orlind::testsvc
