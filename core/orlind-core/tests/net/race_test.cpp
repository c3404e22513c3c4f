// Racing dial attempts against listeners on 127.0.0.1.
#include "net/strategy/race.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>

#include "net/fixtures.h"
#include "net/dial_state.h"
#include "net/strategy/open.h"

namespace orlind::net {
namespace {
using namespace testing;
using strategy::AttemptSetting;
using strategy::Limiter;

PathSpec ws_path(std::uint16_t port) { return *PathSpec::from_url(loopback_url("ws", port, "/v1/ws")); }

// The default argument is evaluated at each call, so setting() without one gives every race its
// own Limiter and attempts counted in one test cannot use up the allowance of another. The 10 s
// connect_timeout matters too: the slow-listener test waits a shorter time than that on purpose.
AttemptSetting setting(std::shared_ptr<Limiter> limiter = std::make_shared<Limiter>()) {
  AttemptSetting s;
  s.limiter = std::move(limiter);
  s.connect_timeout = 10s;
  s.poll = 50ms;
  return s;
}

// Accepts, never answers, and tells when the client has closed.
struct SlowListener {
  // Member order matters here. The server is declared last, so the promise, its future and the
  // once_flag exist before a connection can reach the handler, and the server is destroyed before
  // the things its handler uses.
  std::promise<void> closed;
  std::future<void> closed_future = closed.get_future();
  std::once_flag once;
  TestServer server{[this](int fd, TestServer&) {
    char buf[512];
    // What the client sends is read and dropped, so the upgrade request stays unanswered. The loop
    // ends when recv gives 0 (closed) or -1 (error), and both count as the client having gone.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    // The handler can run once for each connection, and a second set_value on the same promise
    // would throw, so the signal goes through call_once.
    std::call_once(once, [this] { closed.set_value(); });
  }};
};

// Keeps the peer's connection open by reading until the read fails, so that a won race leaves a
// live connection for the test to close.
void hold(WsPeer& p, TestServer&) {
  while (p.read()) {
  }
}

TEST(Race, GoodOneWinsAndTheOthersAreClosed) {
  SlowListener slow;
  auto good = start_ws_server(std::nullopt, hold);
  // One path of each sort: index 0 connects but gets no answer, index 1 is refused, index 2
  // completes the upgrade. The winner is reported by its position in this list, hence 2.
  const std::vector<PathSpec> paths = {ws_path(slow.server.port()), ws_path(closed_port()),
                                       ws_path(good->port())};
  auto won = strategy::race(paths, setting());
  ASSERT_TRUE(won);
  EXPECT_EQ(won->index, 2u);
  // The slow attempt is cut at once, not left to its own time-out.
  EXPECT_EQ(slow.closed_future.wait_for(8s), std::future_status::ready);
  won->connection.close();
}

TEST(Race, AllFailingReportsEveryAttemptInOrder) {
  auto refuse_upgrade = start_raw_server(std::nullopt, [](RawPeer& p, TestServer&) {
    p.read_head();
    p.write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
  });
  // This peer closes without reading the request. How the client sees that can differ, so the
  // checks below ask for some failure kind other than paused and do not name one.
  auto hang_up = start_raw_server(std::nullopt, [](RawPeer& p, TestServer&) { p.end(); });
  auto won = strategy::race(
      {ws_path(closed_port()), ws_path(refuse_upgrade->port()), ws_path(hang_up->port())}, setting());
  ASSERT_FALSE(won);
  const auto& f = won.error();
  ASSERT_EQ(f.size(), 3u);
  // Each failure is a pair of path index and error, and the list follows the order of the paths,
  // not the order in which the attempts ended.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f[i].first, i);
  EXPECT_EQ(f[0].second.failure_kind(), FailureKind::refused) << f[0].second.text();
  EXPECT_EQ(f[1].second.failure_kind(), FailureKind::http) << f[1].second.text();
  EXPECT_EQ(f[1].second.text(), "connection failed: HTTP 503");
  EXPECT_TRUE(f[2].second.failure_kind().has_value()) << f[2].second.text();
  EXPECT_NE(f[2].second.failure_kind(), FailureKind::paused);

  // With no paths there is no winner, and the race returns a failure instead of waiting.
  EXPECT_FALSE(strategy::race({}, setting()));
}

TEST(Race, LimiterRefusalIsPausedAndDialsNothing) {
  auto good = start_ws_server(std::nullopt, hold);
  // Both paths lead to a server that would win at once, and Limiter(0) admits no attempt. The
  // accepted() count of 0 therefore shows that the refusal comes before a connection is made.
  auto won = strategy::race({ws_path(good->port()), ws_path(good->port())},
                            setting(std::make_shared<Limiter>(0)));
  ASSERT_FALSE(won);
  ASSERT_EQ(won.error().size(), 2u);
  for (const auto& [i, e] : won.error()) {
    EXPECT_EQ(e.failure_kind(), FailureKind::paused) << e.text();
  }
  EXPECT_EQ(good->accepted(), 0);
}

TEST(Limiter, CountsAttemptsPerPlaceWithinTheWindow) {
  util::ManualClock clock;
  // Two attempts are allowed per place in 60 s. a and other_path use up the count, so the third is
  // refused, while b differs in its address and has a count of its own. After 59 s the place is
  // still full; at exactly 60 s the first attempts have left the window.
  Limiter l(2, 60s, &clock);
  const PathSpec a = ws_path(1000);
  PathSpec b = a;
  b.addr = *orlind::net::IpAddress::parse("127.0.0.2");
  PathSpec other_path = a;
  other_path.ws_path = "/elsewhere";  // same place, same count
  EXPECT_TRUE(l.admit(a));
  EXPECT_TRUE(l.admit(other_path));
  EXPECT_FALSE(l.admit(a));
  EXPECT_TRUE(l.admit(b));
  clock.advance(59s);
  EXPECT_FALSE(l.admit(a));
  clock.advance(1s);
  EXPECT_TRUE(l.admit(a));
}

TEST(Open, FallsBackToLookedUpAddressesWhenThePlainWayFails) {
  auto good = start_ws_server(std::nullopt, hold);
  // The name leads where nothing listens (as a poisoned lookup would); the
  // lookup elsewhere gives the address that works.
  PathSpec pin;
  pin.host = "poisoned.test";
  pin.addr = *orlind::net::IpAddress::parse("127.0.0.3");
  DialState state;
  state.pins().set({pin});
  const std::string url = "ws://poisoned.test:" + std::to_string(good->port()) + "/v1/ws";
  int asked = 0;
  // The resolver counts its calls through a reference to asked, which shows whether open() went on
  // to the lookup or stopped before it.
  strategy::Resolver resolver = [&](std::string_view host) -> strategy::Resolved {
    ++asked;
    EXPECT_EQ(host, "poisoned.test");
    return std::vector<IpAddress>{*orlind::net::IpAddress::parse("127.0.0.1")};
  };
  auto with_pins = setting();
  with_pins.state = &state;
  auto opened = strategy::open(url, {}, resolver, with_pins);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(asked, 1);
  // The kind doh marks an address that came from the resolver. That address is in worked, while
  // base stays the path by name without an address.
  EXPECT_EQ(opened->way.kind, strategy::WayKind::doh);
  EXPECT_EQ(opened->worked.addr, *orlind::net::IpAddress::parse("127.0.0.1"));
  EXPECT_FALSE(opened->base.addr);
  opened->connection.close();

  // A failure the server itself answered is not retried elsewhere.
  auto refuse_upgrade = start_raw_server(std::nullopt, [](RawPeer& p, TestServer&) {
    p.read_head();
    p.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  });
  // The same resolver serves both halves of the test, so its counter has to start again at 0.
  asked = 0;
  auto refused = strategy::open(loopback_url("ws", refuse_upgrade->port(), "/v1/ws"), {}, resolver,
                                setting());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().failure_kind(), FailureKind::http);
  EXPECT_EQ(asked, 0);

  auto bad = strategy::open("ftp://x", {}, resolver, setting());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().failure_kind(), FailureKind::bad_address);
}

}  // namespace
}  // namespace orlind::net
