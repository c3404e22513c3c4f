// Adoption of a connection (pinning, the return check, the next probe) and
// the timers that move the engine onto a pushed node.
#include <gtest/gtest.h>

#include <thread>

#include "messenger/engine/dialer.h"
#include "messenger/engine_fakes.h"
#include "net/dial/chosen.h"
#include "net/strategy/state.h"
#include "net/strategy/way.h"

namespace orlind::messenger::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const char* const kNode = "ws://127.0.0.9:1/v1/ws";

class RouteTest : public EngineTest {
 protected:
  Engine engine_with_node() {
    auto engine = make_engine(make_shared_state({}, {kNode}));
    shared->endpoints()->set_pushed({kNode}, {});
    return engine;
  }
  // Runs route steps until the background check has answered.
  void settle(Engine& engine) {
    for (int i = 0; i < 2000 && engine.loop().route_check; ++i) {
      ASSERT_TRUE(engine.route_switch_step().has_value());
      if (engine.loop().route_check) std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_FALSE(engine.loop().route_check.has_value());
  }
};

TEST_F(RouteTest, AdoptionPinsSpecialWaysAndStartsTheReturnCheck) {
  auto engine = make_engine();
  std::vector<net::strategy::ReturnCheck> checks;
  // The engine's parts are fixed at creation: build one that records checks.
  auto [tx, rx] = util::channel<Command>();
  EngineParts parts;
  parts.dialer = dialer;
  parts.wait = wait;
  parts.return_check = [&](net::strategy::ReturnCheck c) {
    checks.push_back(std::move(c));
    return true;
  };
  auto made = Engine::create(shared, holders, media, std::move(rx),
                             account::DeviceCrypto::create(kUser, kDevice), std::move(parts));
  ASSERT_TRUE(made.has_value());
  auto& e = *made;

  const auto base = *net::PathSpec::from_url("wss://chat.example/v1/ws");
  const auto ip_base = *net::PathSpec::from_url("wss://192.0.2.7/v1/ws");
  const auto addr = *orlind::net::IpAddress::parse("192.0.2.1");
  struct Case {
    const char* name;
    net::PathSpec base;
    Way way;
    bool pinned;
    bool check;
  };
  const std::vector<Case> cases = {
      {"plain", base, Way{}, false, false},
      {"doh to a name", base, Way{std::nullopt, WayKind::doh, addr}, true, true},
      {"ip to an address", ip_base, Way{std::nullopt, WayKind::ip, addr}, true, false},
      {"ip to an address on another port", ip_base, Way{std::uint16_t{8443}, WayKind::ip, addr},
       true, true},
  };
  for (const auto& c : cases) {
    checks.clear();
    auto& chosen = shared->dial_state().chosen();
    chosen.clear(true, c.base.host, c.base.port);
    const auto worked = net::strategy::apply(c.base, c.way);
    ASSERT_TRUE(e.adopt_connection("wss://chat.example/v1/ws", std::nullopt, c.way, worked, c.base)
                    .has_value())
        << c.name;
    EXPECT_EQ(chosen.find(true, c.base.host, c.base.port).has_value(), c.pinned)
        << c.name;
    EXPECT_EQ(checks.size(), c.check ? 1u : 0u) << c.name;
    if (c.check) {
      EXPECT_EQ(checks[0].first_delay, seconds(60)) << c.name;
      EXPECT_EQ(checks[0].generation, shared->dial_state().generation()) << c.name;
      EXPECT_EQ(checks[0].state, &shared->dial_state()) << c.name;
    }
    EXPECT_TRUE(e.loop().keys_due && e.outbox_due()) << c.name;
    chosen.clear(true, c.base.host, c.base.port);
  }
}

TEST_F(RouteTest, AdoptionSchedulesTheNextProbeByRecentLosses) {
  auto engine = make_engine();
  const auto base = *net::PathSpec::from_url(shared->server_url());
  for (auto age : {seconds(299), seconds(300)}) {
    engine.loop_for_tests().path_scores = {};
    const auto now = clock.monotonic();
    engine.loop_for_tests().path_scores.table(std::nullopt, now).addrs["x"].losses.push_back(
        now - age);
    ASSERT_TRUE(engine.adopt_connection(shared->server_url(), std::nullopt, Way{}, base, base)
                    .has_value());
    EXPECT_EQ(*engine.loop().next_probe_at - now, age < seconds(300) ? seconds(20) : seconds(90));
  }
  // On the first entry the preferred retry is off; elsewhere it is 1800 s ahead.
  EXPECT_EQ(shared->endpoints()->preferred_retry_at, std::nullopt);
}

TEST_F(RouteTest, OnlyHttpsDialsShareTheProcessLimiter) {
  const auto record = make_shared_state();
  auto& state = record->dial_state();
  const struct {
    const char* url;
    bool shared;
  } cases[] = {
      {"https://chat.example/v1", true}, {" \t\u00a0https://chat.example", true},
      {"HTTPS://chat.example", false},   {"wss://chat.example/v1/ws", false},
      {"http://chat.example", false},    {"", false},
      {"x https://chat.example", false},
  };
  for (const auto& c : cases) {
    const auto limiter = limiter_for(c.url, state);
    ASSERT_TRUE(limiter) << c.url;
    EXPECT_EQ(limiter == state.limiter(), c.shared) << c.url;
    // A private limiter is nobody else's.
    if (!c.shared) {
      EXPECT_NE(limiter, limiter_for(c.url, state)) << c.url;
    }
  }
}

TEST_F(RouteTest, PlanningWhileOfflineSelectsTheFirstLiveNode) {
  auto engine = make_engine(make_shared_state({}, {kNode}));
  engine.plan_route_switch();  // no live node: nothing changes
  EXPECT_EQ(shared->endpoints()->current_index(), 0u);
  shared->endpoints()->set_pushed({kNode}, {});
  engine.plan_route_switch();
  EXPECT_EQ(shared->endpoints()->current(), kNode);
  EXPECT_FALSE(engine.loop().route_check_at || engine.loop().route_move_at);
}

TEST_F(RouteTest, PlanningWhileConnectedArmsBothTimersWithinTheirRanges) {
  for (bool high : {false, true}) {
    jitter_max = high;
    auto engine = engine_with_node();
    shared->endpoints()->select(0);  // the set moved to the node; the live link is the primary
    engine.loop_for_tests().current_url = shared->config().server_url;
    const auto now = clock.monotonic();
    engine.plan_route_switch();
    ASSERT_TRUE(engine.loop().route_check_at && engine.loop().route_move_at);
    EXPECT_EQ(*engine.loop().route_check_at - now,
              high ? milliseconds(599999) : milliseconds(30000));
    EXPECT_EQ(*engine.loop().route_move_at - now, high ? milliseconds(3599999) : milliseconds(0));
    // Armed timers are never moved by a later plan.
    const auto armed = *engine.loop().route_check_at;
    clock.advance(seconds(5));
    engine.plan_route_switch();
    EXPECT_EQ(*engine.loop().route_check_at, armed);
  }
}

TEST_F(RouteTest, ASuccessfulCheckPreOpensAndAFailedOneBlocksTheNode) {
  for (bool reachable : {true, false}) {
    auto engine = make_engine(make_shared_state({}, {kNode}));
    shared->endpoints()->set_pushed({kNode}, {});
    holders->network.set_id("wifi");
    engine.loop_for_tests().current_url = shared->config().server_url;
    engine.loop_for_tests().route_check_at = clock.monotonic();
    // The engine's dial check is fixed at creation; rebuild with a scripted one.
    auto [tx, rx] = util::channel<Command>();
    EngineParts parts;
    parts.dialer = dialer;
    parts.wait = wait;
    parts.dial_check = [reachable](const net::PathSpec& p, milliseconds) {
      return reachable && p.host == "127.0.0.9";
    };
    auto made = Engine::create(shared, holders, media, std::move(rx),
                               account::DeviceCrypto::create(kUser, kDevice), std::move(parts));
    ASSERT_TRUE(made.has_value());
    auto& e = *made;
    e.loop_for_tests().current_url = engine.loop_for_tests().current_url;
    e.loop_for_tests().route_check_at = engine.loop_for_tests().route_check_at;
    ASSERT_TRUE(e.route_switch_step().has_value());
    ASSERT_TRUE(e.loop().route_check.has_value());
    EXPECT_FALSE(e.loop().route_check_at.has_value());
    settle(e);
    if (reachable) {
      ASSERT_TRUE(e.loop().preopen.has_value());
      EXPECT_EQ(e.loop().preopen->first, kNode);
      EXPECT_EQ(e.loop().last_switch_at, clock.monotonic());
      // The pre-open dialled the node on its own thread; every dial fails here.
      auto outcome = e.loop_for_tests().preopen->second.recv();
      ASSERT_TRUE(outcome.has_value());
      EXPECT_FALSE(outcome->has_value());
    } else {
      EXPECT_FALSE(e.loop().preopen.has_value());
      auto db = shared->db();
      auto record = db->net_path("wifi");
      ASSERT_TRUE(record.has_value() && record->has_value());
      EXPECT_EQ((*record)->blocked_path, kNode);
      EXPECT_EQ((*record)->block, "tcp_timeout");
    }
  }
}

TEST_F(RouteTest, AMoveWaitsForTheSpacingAfterTheLastSwitch) {
  auto engine = engine_with_node();
  const auto start = clock.monotonic();
  engine.loop_for_tests().last_switch_at = start;
  engine.loop_for_tests().route_move_at = start + seconds(100);
  clock.advance(seconds(100));
  EXPECT_TRUE(engine.route_switch_step().has_value());  // 100 s after a switch: too soon
  clock.advance(seconds(499));
  EXPECT_TRUE(engine.route_switch_step().has_value());
  clock.advance(seconds(1));
  auto moved = engine.route_switch_step();
  ASSERT_FALSE(moved.has_value());
  EXPECT_TRUE(moved.error().is(EngineErrorKind::pushed_node));
  EXPECT_FALSE(engine.loop().route_move_at.has_value());
}

TEST_F(RouteTest, PreOpenStartsOnceAndOnlyForListedEntries) {
  auto engine = make_engine(make_shared_state({}, {kNode}));
  engine.start_preopen(std::string(kNode) + "/", std::nullopt);  // differs by a "/"
  EXPECT_FALSE(engine.loop().preopen.has_value());
  engine.start_preopen(kNode, std::nullopt);
  ASSERT_TRUE(engine.loop().preopen.has_value());
  engine.start_preopen(shared->config().server_url, std::nullopt);
  EXPECT_EQ(engine.loop().preopen->first, kNode);
  ASSERT_TRUE(engine.loop_for_tests().preopen->second.recv().has_value());
  EXPECT_EQ(dialer->requests.size(), 1u);
}

}  // namespace
}  // namespace orlind::messenger::test
