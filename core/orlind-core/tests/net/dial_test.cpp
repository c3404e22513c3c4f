// Name resolution with its time limit and pins, and TCP dialling over a list.
#include <gtest/gtest.h>

#include <future>

#include "net/fixtures.h"
#include "net/dial/pins.h"
#include "net/dial/stream.h"
#include "net/path_spec.h"
#include "util/crew.h"

namespace orlind::net {
namespace {
using namespace testing;
[[maybe_unused]] orlind::net::IpAddress make_address(std::string_view text) {
  return *orlind::net::IpAddress::parse(text);
}

PathSpec spec_of(const std::string& url) { return *PathSpec::from_url(url); }

TEST(Resolve, FixedAddressAndLiteralsNeedNoResolver) {
  auto never = [](const std::string&) -> std::expected<std::vector<IpAddress>, std::string> {
    ADD_FAILURE() << "resolver asked";
    return std::vector<IpAddress>{};
  };
  PathSpec fixed = spec_of("https://service.test:4443");
  fixed.addr = make_address("127.0.0.2");
  auto a = fixed.resolve_with(1s, never);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (std::vector<TcpEndpoint>{{make_address("127.0.0.2"), 4443}}));

  auto v6 = spec_of("https://[::1]:444").resolve_with(1s, never);
  ASSERT_TRUE(v6);
  EXPECT_EQ(*v6, (std::vector<TcpEndpoint>{{make_address("::1"), 444}}));
  PathSpec bracketed = spec_of("https://[::1]:444");
  bracketed.host = "[::1]";  // as a copy may carry it
  EXPECT_EQ(bracketed.resolve_with(1s, never), *v6);
}

TEST(Resolve, PinnedAddressesOfAHostComeBeforeTheResolver) {
  PathSpec pin = spec_of("https://node.test");
  pin.addr = make_address("127.0.0.5");
  PathSpec pin2 = spec_of("https://NODE.test:9");
  pin2.addr = make_address("127.0.0.6");
  PathSpec other = spec_of("https://other.test");
  other.addr = make_address("127.0.0.7");
  dial::Pins pins;
  pins.set({pin, other, pin2, pin});
  auto never = [](const std::string&) -> std::expected<std::vector<IpAddress>, std::string> {
    return std::unexpected("asked");
  };
  auto a = spec_of("https://node.test:8443").resolve_with(1s, never, nullptr, &pins);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (std::vector<TcpEndpoint>{{make_address("127.0.0.5"), 8443},
                                          {make_address("127.0.0.6"), 8443}}));
  // Pins count only where they are given.
  EXPECT_FALSE(spec_of("https://node.test").resolve_with(1s, never));
  pins.set({});
  EXPECT_FALSE(spec_of("https://node.test").resolve_with(1s, never, nullptr, &pins));
}

TEST(Resolve, ResolverAnswersFailuresAndEmptyAnswers) {
  auto answer = [](const std::string& host) -> std::expected<std::vector<IpAddress>, std::string> {
    if (host == "fails.test") return std::unexpected("Name or service not known");
    if (host == "empty.test") return std::vector<IpAddress>{};
    return std::vector<IpAddress>{make_address("127.0.0.1"), make_address("127.0.0.1"),
                                  make_address("::1")};
  };
  auto ok = spec_of("http://ok.test:81").resolve_with(1s, answer);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<TcpEndpoint>{{make_address("127.0.0.1"), 81},
                                           {make_address("::1"), 81}}));
  auto failed = spec_of("http://fails.test").resolve_with(1s, answer);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().category, DialCategory::resolve);
  EXPECT_EQ(failed.error().message, "Name or service not known");
  auto empty = spec_of("http://empty.test").resolve_with(1s, answer);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), (DialError{DialCategory::resolve, "no address"}));
}

TEST(Resolve, SlowResolverGivesTheTimeoutAtTheLimit) {
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  auto slow = [opened](const std::string&) -> std::expected<std::vector<IpAddress>, std::string> {
    opened.wait();
    return std::vector<IpAddress>{make_address("127.0.0.1")};
  };
  util::Crew lookups;
  auto r = spec_of("https://slow.test").resolve_with(50ms, slow, &lookups);
  EXPECT_EQ(lookups.size(), 1u);  // the lookup still running is owned, not left behind
  gate->set_value();
  lookups.stop_and_join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (DialError{DialCategory::resolve_timeout, "name lookup timed out"}));
}

TEST(Resolve, SystemResolverFindsLocalhost) {
  auto r = spec_of("http://localhost:8080").resolve(5s);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_FALSE(r->empty());
  for (const auto& ep : *r) {
    EXPECT_TRUE(ep.address().is_loopback());
    EXPECT_EQ(ep.port(), 8080);
  }
}

TEST(ConnectTcp, EmptyListOrNoTimeLeftIsNoAddress) {
  auto none = dial::connect_tcp({}, 1s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (DialError{DialCategory::timeout, "no address"}));
  auto server = start_raw_server(std::nullopt, [](RawPeer&, TestServer&) {});
  auto late = dial::connect_tcp({{make_address("127.0.0.1"), server->port()}}, 0ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), (DialError{DialCategory::timeout, "no address"}));
}

TEST(ConnectTcp, TriesInOrderAndKeepsTheLastError) {
  auto server = start_raw_server(std::nullopt, [](RawPeer& p, TestServer&) { p.write("hi"); });
  const TcpEndpoint dead(make_address("127.0.0.1"), closed_port());
  const TcpEndpoint live(make_address("127.0.0.1"), server->port());

  auto refused = dial::connect_tcp({dead}, 2s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().category, DialCategory::refused);

  auto s = dial::connect_tcp({dead, live}, 2s);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->remote(), live);
  EXPECT_FALSE(s->is_tls());
  std::uint8_t buf[8];
  auto n = s->read_some(buf, std::chrono::steady_clock::now() + 2s);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), *n), "hi");
}

TEST(Stream, ReadWaitsAtMostItsDeadline) {
  auto server = start_raw_server(std::nullopt, [](RawPeer&, TestServer& s) { s.wait_release(); });
  auto s = dial::connect_tcp({{make_address("127.0.0.1"), server->port()}}, 2s);
  ASSERT_TRUE(s);
  std::uint8_t buf[8];
  auto n = s->read_some(buf, std::chrono::steady_clock::now() + 30ms);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().category, DialCategory::timeout);
  server->release();
  auto end = s->read_some(buf, std::chrono::steady_clock::now() + 2s);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
}

}  // namespace
}  // namespace orlind::net
