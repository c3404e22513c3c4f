// Tables of the dialling strategy: plans, hints, base paths, pins, the
// endpoint order and the path scores.
#include <gtest/gtest.h>

#include <atomic>

#include "net/fixtures.h"
#include "net/dial/chosen.h"
#include "net/dial_state.h"
#include "net/dial/http_agent.h"
#include "net/endpoints/endpoints.h"
#include "net/pathprobe/path_scores.h"
#include "net/routes/registry.h"
#include "net/strategy/clean.h"
#include "net/strategy/dial_check.h"
#include "net/strategy/hints.h"
#include "net/strategy/open.h"
#include "net/strategy/state.h"
#include "net/strategy/way.h"

namespace orlind::net {
namespace {
using namespace testing;
using strategy::BasePath;
using strategy::Way;
using strategy::WayKind;

// The result is dereferenced without a check, so the text must be a valid address literal.
IpAddress ip(const char* t) {
  return *orlind::net::IpAddress::parse(t);
}
// A way without a port keeps the port of the path it is applied to.
Way name_way(std::optional<std::uint16_t> port = std::nullopt) { return Way{port, WayKind::name, {}}; }
Way ip_way(const char* a, std::optional<std::uint16_t> port = std::nullopt) {
  return Way{port, WayKind::ip, ip(a)};
}

// The false stands for a path that was not pushed. The addresses and ports are hints from which
// plan() makes further ways.
BasePath base(const char* url, std::vector<IpAddress> ips = {}, std::vector<std::uint16_t> ports = {}) {
  return BasePath{*PathSpec::from_url(url), false, std::move(ips), std::move(ports)};
}

TEST(Plan, OrderFollowsTheFailureToExpect) {
  const BasePath b = base("https://chat.example", {ip("192.0.2.1"), ip("192.0.2.2")}, {8443});
  struct Case {
    const char* what;
    std::optional<FailureKind> expected;
    std::vector<Way> ways;
  };
  // With nothing known, the plain name goes first, then the addresses, then the name at the other
  // port. A dns failure moves the addresses ahead of the name. A time-out or a TLS reset puts the
  // other port first and the plain name last. A websocket failure changes nothing in the order.
  const std::vector<Case> cases = {
      {"nothing known", std::nullopt, {name_way(), ip_way("192.0.2.1"), ip_way("192.0.2.2"), name_way(8443)}},
      {"poisoned names", FailureKind::dns, {ip_way("192.0.2.1"), ip_way("192.0.2.2"), name_way(), name_way(8443)}},
      {"dropped addresses", FailureKind::tcp_timeout,
       {name_way(8443), ip_way("192.0.2.1"), ip_way("192.0.2.2"), name_way()}},
      {"sni reset", FailureKind::tls_reset, {name_way(8443), ip_way("192.0.2.1"), ip_way("192.0.2.2"), name_way()}},
      {"a websocket failure", FailureKind::ws, {name_way(), ip_way("192.0.2.1"), ip_way("192.0.2.2"), name_way(8443)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strategy::plan(b, c.expected, {}), c.ways) << c.what;
  }
}

TEST(Plan, RememberedWayFirstAndNoRepeats) {
  // The URL already uses 8443, so that port hint would repeat the plain way and is dropped, and 0
  // is not a usable port. From the list {8443, 443, 0} one further way remains, the name at 443.
  const BasePath b = base("https://chat.example:8443", {ip("192.0.2.1")}, {8443, 443, 0});
  strategy::PathMemory memory;
  // The remembered way is moved to the front, not added, so the address appears once in the plan.
  memory.way = ip_way("192.0.2.1");
  EXPECT_EQ(strategy::plan(b, std::nullopt, memory),
            (std::vector<Way>{ip_way("192.0.2.1"), name_way(), name_way(443)}));
  // A bare URL plans the plain way alone.
  EXPECT_EQ(strategy::plan(base("ws://127.0.0.1:9"), FailureKind::dns, {}), std::vector<Way>{name_way()});
}

TEST(Plan, ApplyAndExtraWays) {
  const PathSpec p = *PathSpec::from_url("https://chat.example");
  EXPECT_EQ(strategy::apply(p, name_way()), p);
  // Applying a way changes the address and port alone. Host and server name stay, so the
  // connection goes elsewhere but still asks for the same name.
  const PathSpec q = strategy::apply(p, ip_way("192.0.2.9", 8443));
  EXPECT_EQ(q.addr, ip("192.0.2.9"));
  EXPECT_EQ(q.port, 8443);
  EXPECT_EQ(q.host, "chat.example");
  EXPECT_EQ(q.server_name, "chat.example");
  // A way is plain when it goes by name and has no port of its own. pick_failure below depends on
  // this.
  EXPECT_FALSE(name_way(1).plain());
  EXPECT_FALSE(ip_way("192.0.2.1").plain());
  EXPECT_TRUE(name_way().plain());

  // Addresses named by a way of kind name do not count as known.
  const std::vector<Way> planned = {Way{std::nullopt, WayKind::name, ip("192.0.2.3")}, ip_way("192.0.2.1"),
                                    Way{std::nullopt, WayKind::doh, ip("192.0.2.2")}};
  EXPECT_EQ(strategy::extra_ways(planned, {ip("192.0.2.1"), ip("192.0.2.3"), ip("192.0.2.2"), ip("192.0.2.3"),
                                           ip("2001:db8::1")}),
            (std::vector<Way>{Way{std::nullopt, WayKind::doh, ip("192.0.2.3")},
                              Way{std::nullopt, WayKind::doh, ip("2001:db8::1")}}));
  EXPECT_TRUE(strategy::extra_ways(planned, {}).empty());

  const strategy::RaceFailures f = {{0, TransportError::closed()}, {1, TransportError::stalled()}};
  // The failure of the plain way is preferred wherever it stands, here at 1. In the next check the
  // name way has a port and so is not plain, and the first failure is taken.
  EXPECT_EQ(strategy::pick_failure({ip_way("192.0.2.1"), name_way()}, f), 1u);
  EXPECT_EQ(strategy::pick_failure({ip_way("192.0.2.1"), name_way(5)}, f), 0u);
}

TEST(Clean, Table) {
  // White space goes first, including U+00A0 and U+2003, and trailing slashes after it; otherwise
  // the slashes in the second case would not be at the end. The text is not parsed as a URL, so a
  // slash that ends a query is removed as well.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://a.example/", "https://a.example"},
      {"  https://a.example///  ", "https://a.example"},
      {"\u00a0https://a.example/x/\u2003", "https://a.example/x"},
      {"https://a.example/x/?q=/", "https://a.example/x/?q="},
      {"///", ""},
      {"", ""},
      {" \t\n", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strategy::clean(in), out) << in;
}

TEST(BasePath, HintsApply) {
  DialState state;
  // No hint: the URL's own path.
  auto plain = strategy::base_path("https://chat.example/base/", std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->path, *PathSpec::from_url("https://chat.example/base"));
  EXPECT_FALSE(plain->pushed);

  endpoints::ServerEntry e;
  e.url = " https://chat.example/ ";
  // Of these, the text that is no address and the repeated address are dropped, and the brackets
  // around the IPv6 address are accepted. The order is kept.
  e.ips = {"192.0.2.1", "not an address", "[2001:db8::1]", "192.0.2.1"};
  e.sni = "front.example";
  e.ws_path = "/edge/v1/ws";
  e.port = 8443;
  // Port 0 and the second 443 are dropped. The single port above replaces the port of the path
  // itself, while this list supplies further ports to try.
  e.ports = {443, 8443, 0, 443};
  state.servers().hints.set({e});
  // Both sides are cleaned before they are compared, so the spaces in the entry and the slashes in
  // the question do not matter. The entry comes back with the cleaned URL.
  auto hint = state.hint_for("https://chat.example///");
  ASSERT_TRUE(hint);
  EXPECT_FALSE(hint->pushed);
  EXPECT_EQ(hint->entry.url, "https://chat.example");
  auto b = strategy::base_path("https://chat.example", hint);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->ips, (std::vector<IpAddress>{ip("192.0.2.1"), ip("2001:db8::1")}));
  EXPECT_EQ(b->ports, (std::vector<std::uint16_t>{443, 8443}));
  EXPECT_EQ(b->path.port, 8443);
  EXPECT_EQ(b->path.server_name, "front.example");
  EXPECT_EQ(b->path.host, "chat.example");
  EXPECT_EQ(b->path.ws_path, "/edge/v1/ws");
  // Addresses from the server list are kept as candidates in ips, and the path itself is still
  // dialled by name. This is the difference from a pushed node below.
  EXPECT_FALSE(b->path.addr);
  EXPECT_TRUE(b->path.tls);

  // A pushed node is dialled at its address and comes before the server list.
  endpoints::ServerEntry node;
  node.url = "https://chat.example";
  node.ips = {"192.0.2.7"};
  // The server list still holds a hint for the same URL, so this shows that the pushed node takes
  // precedence.
  state.route_hints().set({node});
  auto pushed = state.hint_for("https://chat.example");
  ASSERT_TRUE(pushed);
  EXPECT_TRUE(pushed->pushed);
  auto pb = strategy::base_path("https://chat.example", pushed);
  ASSERT_TRUE(pb);
  EXPECT_TRUE(pb->pushed);
  EXPECT_TRUE(pb->path.pushed);
  EXPECT_EQ(pb->path.addr, ip("192.0.2.7"));

  // A pushed node without a usable address is an error; it does not fall back to looking up the
  // name.
  node.ips = {"bogus"};
  state.route_hints().set({node});
  EXPECT_EQ(
      strategy::base_path("https://chat.example", state.hint_for("https://chat.example")).error(),
      "pushed node without an address");
  EXPECT_FALSE(strategy::base_path("ftp://chat.example", std::nullopt));
  EXPECT_FALSE(state.hint_for("https://other.example"));
  // Blank text is cleaned to an empty URL, for which there is no hint.
  EXPECT_FALSE(state.hint_for("  "));

  // The pushed nodes stay with their state; the server directory goes where it is handed.
  EXPECT_FALSE(DialState().hint_for("https://chat.example"));
  // The state's route hint for this URL is still set, yet the new state gives the entry from the
  // server list. It shares the directory and not the pushed nodes.
  DialState sharing(state.shared_servers());
  auto listed = sharing.hint_for("https://chat.example");
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->pushed);
  state.servers().hints.set({});
  state.route_hints().set({});
  EXPECT_FALSE(state.hint_for("https://chat.example"));
}

TEST(Chosen, PinsAndClearsByTlsHostAndPort) {
  dial::ChosenPaths chosen;
  // The capitals in the host are deliberate: the pin has to be found under the lower-case name and
  // cleared under yet another spelling.
  PathSpec worked = *PathSpec::from_url("https://Chat.Example");
  worked.addr = ip("192.0.2.5");
  chosen.pin(443, worked);
  PathSpec plain = *PathSpec::from_url("http://chat.example");
  // Same host and port as the first pin, but without TLS, so it is kept apart. Clearing the TLS
  // pin below must leave this one in place.
  chosen.pin(443, plain);
  EXPECT_EQ(chosen.find(true, "chat.example", 443), worked);
  EXPECT_FALSE(chosen.find(true, "chat.example", 8443));
  chosen.clear(true, "CHAT.example", 443);
  EXPECT_FALSE(chosen.find(true, "chat.example", 443));
  EXPECT_EQ(chosen.find(false, "chat.example", 443), plain);
  chosen.clear(false, "chat.example", 443);
  EXPECT_TRUE(chosen.all().empty());
}

TEST(Chosen, AgentWithoutPathsFollowsThePin) {
  // The request names a port where nothing listens; the pin leads to the server.
  auto server = start_raw_server(std::nullopt, [](RawPeer& p, TestServer&) {
    p.read_head();
    p.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const std::uint16_t dead = closed_port();
  PathSpec pinned = *PathSpec::from_url(loopback_url("http", server->port()));
  pinned.host = "pinned.test";
  pinned.addr = ip("127.0.0.1");
  DialState state;
  // The pin is filed under the dead port that the request names, while the pinned path holds the
  // server's real port. The agent looks up by the request and dials by the path.
  state.chosen().pin(dead, pinned);
  dial::HttpRequest req;
  req.url = "http://pinned.test:" + std::to_string(dead) + "/x";
  // An agent given no messenger's pins dials the request as it stands.
  EXPECT_FALSE(dial::http_agent({}, {}).send(req));
  dial::HttpConfig config;
  config.chosen = state.chosen_paths();
  auto res = dial::http_agent(config, {}).send(req);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status(), 200u);
  const auto heads = server->requests();
  ASSERT_EQ(heads.size(), 1u);
  // The Host header keeps the name and port of the request, so the server sees no trace of the
  // port actually dialled.
  EXPECT_NE(heads[0].find("Host: pinned.test:" + std::to_string(dead)), std::string::npos) << heads[0];
}

TEST(ReturnCheck, BackToThePlainNameOnlyWhileNothingNewerWasAdopted) {
  util::ManualClock clock;
  PathSpec base = *PathSpec::from_url("https://chat.example");
  PathSpec worked = base;
  worked.addr = ip("192.0.2.1");
  const std::optional<std::string> net = std::string("wifi:x");

  DialState state;
  strategy::ReturnCheck rc;
  rc.state = &state;
  // The check belongs to the generation drawn here. A later call of next_generation makes it out
  // of date, and that is how a newer adoption stops it.
  rc.generation = state.next_generation();
  rc.cleaned_url = "https://chat.example";
  rc.base = base;
  rc.network = net;
  rc.clock = &clock;
  std::vector<std::chrono::milliseconds> waits;
  int tries = 0;
  // The waits are recorded instead of slept, so the test takes no real time. They come out as one
  // minute before the first try and 30 minutes before the second.
  rc.wait = [&](std::chrono::milliseconds d) { waits.push_back(d); };
  rc.check = [&](const PathSpec& p, std::chrono::milliseconds t) {
    EXPECT_EQ(p, base);
    EXPECT_EQ(t, 15000ms);
    // The first try fails and the second succeeds, so the run covers both the longer wait after a
    // failure and the end on success.
    return ++tries == 2;
  };
  state.chosen().pin(443, worked);
  strategy::run_return_check(rc);
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{60000ms, 1800000ms}));
  // Success has two effects: the time at which the plain name worked is noted for this network and
  // URL, and the pin to the other address is removed, so later requests go by name again.
  EXPECT_EQ(state.name_ok().last(net, "https://chat.example"), clock.monotonic());
  EXPECT_FALSE(state.chosen().find(true, "chat.example", 443));

  // A newer adoption ends the check without a dial.
  state.name_ok().clear();
  tries = 0;
  // The newer adoption happens during the wait. The generation must therefore be compared after
  // waiting, before the dial, for tries to stay at 0.
  rc.wait = [&](std::chrono::milliseconds) { state.next_generation(); };
  strategy::run_return_check(rc);
  EXPECT_EQ(tries, 0);
  EXPECT_FALSE(state.name_ok().last(net, "https://chat.example"));
}

TEST(ReturnCheck, RunsOnTheStatesThreadsAndEndsWhenTheStateStops) {
  DialState state;
  strategy::ReturnCheck rc;
  rc.state = &state;
  rc.generation = state.next_generation();
  rc.base = *PathSpec::from_url("https://chat.example");
  // The real waits: an hour first, which only the stop cuts short.
  rc.first_delay = std::chrono::hours(1);
  // The check would run on a background thread, so the counter is atomic. It would also succeed at
  // once, which means that a count of 0 shows it was not called.
  std::atomic<int> tries{0};
  rc.check = [&](const PathSpec&, std::chrono::milliseconds) { return ++tries > 0; };
  ASSERT_TRUE(strategy::adopt(rc));
  EXPECT_EQ(state.background().size(), 1u);
  // Stopping has to wake the thread out of its hour of waiting. When stop() returns, no background
  // work is left, so the state can be destroyed.
  state.stop();
  EXPECT_EQ(state.background().size(), 0u);
  EXPECT_EQ(tries.load(), 0);
  EXPECT_FALSE(strategy::adopt(rc));  // a stopped state starts nothing
  rc.state = nullptr;
  EXPECT_FALSE(strategy::adopt(rc));
}

TEST(Routes, PushedIdsAndRevokedSet) {
  routes::Registry registry;
  registry.set({{"rt:0a0b0c0d0e0f", "https://node.example/"}});
  // The registry compares cleaned URLs, so the slash in the stored one and the spaces in the
  // question make no difference.
  EXPECT_EQ(registry.pushed_id(" https://node.example// "), "rt:0a0b0c0d0e0f");
  EXPECT_FALSE(registry.pushed_id("https://other.example"));
  // For a pushed node the identifier takes the place of its address; a URL that was not pushed is
  // returned as it is.
  EXPECT_EQ(registry.public_name("https://node.example"), "rt:0a0b0c0d0e0f");
  EXPECT_EQ(registry.public_name("https://other.example"), "https://other.example");
  EXPECT_FALSE(routes::Registry().pushed_id("https://node.example"));
  registry.set({});
  EXPECT_FALSE(registry.pushed_id("https://node.example"));

  routes::RevokedIds revoked;
  // 0 is dropped instead of stored, and the repeated 7 counts once.
  revoked.add({0, 7, 7, 9});
  EXPECT_TRUE(revoked.contains(7));
  EXPECT_FALSE(revoked.contains(0));
  EXPECT_EQ(revoked.get().count(9), 1u);
}

TEST(Endpoints, RelayerOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> live, stale;
    std::vector<std::string> order;
  };
  // Without pushed nodes the primary URL comes first. With any, it goes to the end: live nodes,
  // fallbacks, stale nodes, primary. In the last case f1 is both a live node and a fallback and
  // keeps its earlier place, n1 counts as live and not again as stale, and the blank is dropped.
  const std::vector<Case> cases = {
      {"no pushed nodes", {}, {}, {"https://p", "https://f1", "https://f2"}},
      {"live only", {"https://n1/", "https://n2"}, {}, {"https://n1", "https://n2", "https://f1", "https://f2", "https://p"}},
      {"stale only", {}, {"https://s1"}, {"https://f1", "https://f2", "https://s1", "https://p"}},
      {"both, repeats and blanks dropped",
       {"https://n1", " ", "https://f1/"},
       {"https://s1", "https://n1"},
       {"https://n1", "https://f1", "https://f2", "https://s1", "https://p"}},
  };
  for (const auto& c : cases) {
    Endpoints e("https://p/", {"https://f1", "https://f2", ""});
    e.set_pushed(c.live, c.stale);
    EXPECT_EQ(e.urls(), c.order) << c.what;
  }

  Endpoints e("https://p", {"https://f1"});
  // The list goes from {p, f1} to {n1, f1, p}. The choice is kept by URL, not by index, although
  // f1 happens to be at 1 both times.
  e.select(1);
  e.attempts = 3;
  e.pending_switch = 0;
  e.set_pushed({"https://n1"}, {});
  EXPECT_EQ(e.current(), "https://f1");  // kept current, at its new place
  EXPECT_EQ(e.current_index(), 1u);
  // The attempt count and the pending switch refer to the old list, so they are cleared even
  // though the current URL stayed the same.
  EXPECT_EQ(e.attempts, 0u);
  EXPECT_FALSE(e.pending_switch);
  e.select(0);  // n1
  e.set_pushed({}, {});
  EXPECT_EQ(e.current(), "https://p");  // n1 is gone: the first entry

  // With nothing usable the list holds one empty URL instead of none, so the current index still
  // points at an entry.
  Endpoints empty("", {" ", "/"});
  empty.set_pushed({}, {});
  EXPECT_EQ(empty.urls(), std::vector<std::string>{""});
}

TEST(Endpoints, SelectionStartAtAndStats) {
  util::ManualClock clock;
  Endpoints e("https://p", {"https://f1", "https://f2"});
  e.last_drop = clock.monotonic();
  e.preferred_retry_at = clock.monotonic();
  e.attempts = 2;
  // Selecting resets the attempts and the retry time even for the entry already in use, but the
  // last drop is cleared just when the entry changes, as the next selection shows.
  e.select(0);  // same entry: the last drop stays
  EXPECT_TRUE(e.last_drop);
  EXPECT_FALSE(e.preferred_retry_at);
  EXPECT_EQ(e.attempts, 0u);
  e.select(2);
  EXPECT_FALSE(e.last_drop);
  // There are three entries, so 7 is out of range, and the call leaves the selection alone.
  e.select(7);
  EXPECT_EQ(e.current_index(), 2u);

  routes::Registry nodes;
  // Starting on an entry other than the first also sets a time, 1800 s ahead, for trying the first
  // one again. Starting on the first needs none, so it is cleared below.
  e.start_at("https://f1", clock.monotonic(), nodes);
  EXPECT_EQ(e.current_index(), 1u);
  EXPECT_EQ(e.preferred_retry_at, clock.monotonic() + 1800s);
  e.start_at("https://p", clock.monotonic(), nodes);
  EXPECT_EQ(e.current_index(), 0u);
  EXPECT_FALSE(e.preferred_retry_at);
  // An unknown URL leaves the selection where it was. An identifier missing from the given table
  // does the same, until the table names it.
  e.start_at("https://unknown", clock.monotonic(), nodes);
  EXPECT_EQ(e.current_index(), 0u);
  // A remembered pushed node is found by its identifier in the given table only.
  e.start_at("rt:0a0b0c0d0e0f", clock.monotonic(), nodes);
  EXPECT_EQ(e.current_index(), 0u);
  nodes.set({{"rt:0a0b0c0d0e0f", "https://f1"}});
  e.start_at("rt:0a0b0c0d0e0f", clock.monotonic(), nodes);
  EXPECT_EQ(e.current_index(), 1u);
  e.select(0);
  e.postpone_preferred(clock.monotonic());
  EXPECT_EQ(e.preferred_retry_at, clock.monotonic() + 1800s);

  EXPECT_EQ(e.stats.addr("https://p").established, 0u);
  e.stats.addr("https://p").established += 1;
  // count() tells whether the failure kind is one that is counted. refused and tcp_reset share a
  // counter, which gives the 2 below, and tls_reset has another; paused and bad_address add
  // nothing.
  EXPECT_TRUE(e.stats.addr("https://p").count(FailureKind::refused));
  EXPECT_TRUE(e.stats.addr("https://p").count(FailureKind::tcp_reset));
  EXPECT_TRUE(e.stats.addr("https://p").count(FailureKind::tls_reset));
  EXPECT_FALSE(e.stats.addr("https://p").count(FailureKind::paused));
  EXPECT_FALSE(e.stats.addr("https://p").count(FailureKind::bad_address));
  const AddrStats& s = e.stats.addr("https://p");
  EXPECT_EQ(s.established, 1u);
  EXPECT_EQ(s.tcp_reset, 2u);
  EXPECT_EQ(s.tls, 1u);
  // All the calls used the same URL, so they share one entry.
  EXPECT_EQ(e.stats.links().size(), 1u);
}

TEST(PathScores, ScoreTable) {
  util::ManualClock clock;
  const auto now = clock.monotonic();
  struct Case {
    const char* what;
    AddrState state;
    std::optional<std::uint32_t> score;
  };
  auto probed = [&](std::chrono::seconds ago) { return std::optional<util::MonoTime>(now - ago); };
  // The score is the round trip time, plus 3000 per failure up to 3, 600 per loss up to 5, and 4
  // per unit of load up to 100. A loss exactly 1800 s old no longer counts, but one dated slightly
  // ahead does: in the case of two recent losses, those at -10 s and +1 s give 1200. Without a
  // probe in the last 1500 s there is no score. The last case would add up to 4294977000 and stops
  // at the 32-bit maximum.
  const std::vector<Case> cases = {
      {"never probed", AddrState{}, std::nullopt},
      {"probed 1501 s ago", AddrState{{}, 10, probed(1501s), 0, {}}, std::nullopt},
      {"probed 1500 s ago", AddrState{{}, 10, probed(1500s), 0, {}}, 10},
      {"no rtt", AddrState{{}, {}, probed(0s), 0, {}}, 0},
      {"failures capped at 3", AddrState{{}, 100, probed(0s), 9, {}}, 100 + 9000},
      {"losses in window, capped",
       AddrState{{now - 1799s, now - 1800s, now + 5s, now, now, now, now}, 0, probed(0s), 0, {}},
       5 * 600},
      {"two recent losses", AddrState{{now - 10s, now - 1800s, now + 1s}, 0, probed(0s), 0, {}}, 1200},
      {"load capped at 100", AddrState{{}, 0, probed(0s), 0, 250}, 400},
      {"load 7", AddrState{{}, 0, probed(0s), 1, 7}, 3000 + 28},
      {"saturates", AddrState{{now}, 4294967000u, probed(0s), 3, 100}, 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(pathprobe::score_ms(c.state, now), c.score) << c.what;
}

TEST(PathScores, TablesAndFailures) {
  util::ManualClock clock;
  PathScores scores;
  const PathScores::Key home = std::string("wifi:home");
  // Looking up a network or an address does not create it; table() does, as the next steps rely
  // on.
  EXPECT_FALSE(scores.get(home));
  EXPECT_FALSE(scores.addr(home, "https://a"));
  ScoreTable& t = scores.table(home, clock.monotonic());
  t.preferred = "https://a";
  t.marked = true;
  // A failure of another address leaves the preferred one alone; a failure of the preferred
  // address itself removes the preference.
  scores.note_failed(home, "https://b", clock.monotonic());
  EXPECT_EQ(scores.get(home)->preferred, "https://a");
  scores.note_failed(home, "https://a", clock.monotonic());
  scores.note_failed(home, "https://a", clock.monotonic());
  EXPECT_FALSE(scores.get(home)->preferred);
  ASSERT_TRUE(scores.addr(home, "https://a"));
  EXPECT_EQ(scores.addr(home, "https://a")->failures, 2u);
  // The limit is the same as in the score table: 1500 s is still recent enough, 1501 s is not.
  EXPECT_TRUE(scores.knows(home, "https://a", clock.monotonic() + 1500s));
  EXPECT_FALSE(scores.knows(home, "https://a", clock.monotonic() + 1501s));
  EXPECT_FALSE(scores.knows(std::nullopt, "https://a", clock.monotonic()));

  // Eight networks at most: the least recently used goes first.
  for (int i = 0; i < 8; ++i) {
    clock.advance(1s);
    // With home this makes nine tables. home was used longest ago and is the one dropped.
    scores.table("net" + std::to_string(i), clock.monotonic());
  }
  EXPECT_EQ(scores.size(), 8u);
  EXPECT_FALSE(scores.get(home));
  clock.advance(1s);
  // Without this touch net0 would be the oldest. Now the new table for the missing network name,
  // which is a key of its own, pushes out net1 instead.
  scores.table(std::string("net0"), clock.monotonic());  // touched: now the newest
  scores.table(std::nullopt, clock.monotonic());
  EXPECT_TRUE(scores.get(std::string("net0")));
  EXPECT_FALSE(scores.get(std::string("net1")));
  EXPECT_TRUE(scores.get(std::nullopt));
}

TEST(PathScores, PickOthers) {
  const std::vector<std::string> urls = {"a", "b", "c", "d", "e"};
  struct Case {
    std::vector<std::string> urls;
    std::optional<std::string> preferred;
    std::uint64_t rotation;
    std::vector<std::string> picked;
  };
  // At most three URLs are picked, starting at the rotation modulo the list size and wrapping
  // round: 13 with five URLs starts at 3 and gives d, e, a. A preferred URL goes first and is not
  // repeated, so e with rotation 3 gives e, d, a. One that is not in the list, such as z, is
  // ignored. An empty list gives an empty result, so the size must be tested before it is used as
  // a divisor.
  const std::vector<Case> cases = {
      {urls, std::nullopt, 0, {"a", "b", "c"}},
      {urls, std::nullopt, 3, {"d", "e", "a"}},
      {urls, std::nullopt, 13, {"d", "e", "a"}},
      {urls, "e", 3, {"e", "d", "a"}},
      {urls, "z", 1, {"b", "c", "d"}},
      {{"a", "b"}, "b", 1, {"b", "a"}},
      {{"a"}, std::nullopt, ~0ull, {"a"}},
      {{}, "a", 2, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathprobe::pick_others(c.urls, c.preferred, c.rotation), c.picked)
        << c.rotation << " " << c.preferred.value_or("-");
  }
}

}  // namespace
}  // namespace orlind::net
