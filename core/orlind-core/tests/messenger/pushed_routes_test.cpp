// Pushed routes in the shared state and the engine: accepted nodes put in force and aged
// out, the previous route key's grace after a rotation, the route key's registration and
// the blob of a release manifest.
#include <gtest/gtest.h>

#include <tuple>

#include "crypto/ed25519.h"
#include "messenger/engine_fakes.h"
#include "messenger/features/network_state.h"
#include "net/path_spec.h"
#include "net/routes/node_entry.h"
#include "net/routes/registry.h"
#include "net/strategy/hints.h"
#include "net/strategy/way.h"
#include "util/encoding.h"

namespace orlind::messenger::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::seconds;
constexpr std::int64_t kDayMs = 86'400'000;

void put(Bytes& b, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

class PushedRoutesTest : public EngineTest {
 protected:
  void SetUp() override { make_engine_once(); }
  void make_engine_once() {
    shared = make_shared_state();
    load_runtime();
  }
  std::shared_ptr<Shared> state_in(const std::string& file,
                                   std::shared_ptr<net::ServerDirectory> servers = nullptr) {
    auto store = store::Store::open(dir.path() / file, store_key());
    EXPECT_TRUE(store.has_value());
    MessengerConfig config;
    config.data_dir = dir.path();
    config.server_url = "ws://127.0.0.1:1/v1/ws";
    config.user_id = kUser;
    config.device_id = kDevice;
    config.device_token = "token";
    return record(std::move(config), std::move(*store), Timings{}, false, std::move(servers));
  }
  void load_runtime() {
    auto rt = [&] {
      auto db = shared->db();
      return routes::Runtime::load(*db, util::to_base64(trust_.public_key()), clock.wall_ms());
    }();
    ASSERT_TRUE(rt.has_value());
    *holders->routes.runtime() = std::move(*rt);
  }
  std::int64_t now_s() const { return clock.wall_ms() / 1000; }
  crypto::X25519KeyPair route_key() {
    auto rt = holders->routes.runtime();
    return *crypto::X25519KeyPair::from_secret((*rt)->current_key().pair.secret_key());
  }
  // A record of `seq` with nodes of the given expiry times, sealed for `to`. Node i (from
  // `first`) is "n<i>.example" at 192.0.2.<i>.
  Bytes blob(std::uint64_t seq, const std::vector<std::int64_t>& expiries,
             const crypto::X25519KeyPair& to, std::uint32_t lifetime_h = 24 * 400,
             std::uint8_t first = 1) {
    Bytes cert = {1};
    put(cert, 7, 4);
    put(cert, static_cast<std::uint64_t>(now_s() - 60), 4);
    put(cert, static_cast<std::uint64_t>(now_s() + 86400 * 300), 4);
    cert.push_back(3);
    put(cert, lifetime_h, 2);
    cert.insert(cert.end(), node_.public_key().begin(), node_.public_key().end());
    const auto cs = trust_.sign(net::routes::cert_signing_text(cert));
    cert.insert(cert.end(), cs.begin(), cs.end());
    Bytes r = {1, 1};
    put(r, seq, 8);
    put(r, static_cast<std::uint64_t>(now_s() - 10), 4);
    put(r, static_cast<std::uint64_t>(now_s() + 3600), 4);
    r.insert(r.end(), cert.begin(), cert.end());
    r.push_back(static_cast<std::uint8_t>(expiries.size()));
    std::uint8_t i = first - 1;
    for (auto e : expiries) {
      ++i;
      const auto n = net::routes::encode_node({1, 1, 1, 1, 1, i}, static_cast<std::uint32_t>(e),
                                              true, "192.0.2." + std::to_string(i), 443,
                                              "n" + std::to_string(i) + ".example", "");
      r.push_back(static_cast<std::uint8_t>(n.size()));
      r.insert(r.end(), n.begin(), n.end());
    }
    const auto sig = node_.sign(net::routes::record_signing_text(to.public_key(), r));
    return net::routes::seal_route(r, sig, to.public_key());
  }

  crypto::Ed25519KeyPair trust_ = crypto::Ed25519KeyPair::generate();
  crypto::Ed25519KeyPair node_ = crypto::Ed25519KeyPair::generate();
};

TEST_F(PushedRoutesTest, AcceptedNodesAreInForceAndAgeOut) {
  EXPECT_EQ(holders->routes.receive(*shared, blob(4, {now_s() + 600}, route_key())), 0);
  EXPECT_EQ(holders->routes.seq(), 4u);
  const std::string url = "https://n1.example:443";
  EXPECT_EQ(shared->endpoints()->live(), std::vector<std::string>{url});
  EXPECT_EQ(shared->endpoints()->urls().front(), url);
  EXPECT_EQ(shared->dial_state().registry().pushed_id(url), "rt:010101010101");
  const auto hint = shared->dial_state().hint_for(url);
  ASSERT_TRUE(hint && hint->pushed);
  const auto pins = shared->dial_state().pins().get();
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins[0].addr->to_string(), "192.0.2.1");
  // The same record again only makes the ping due; an older one is ignored.
  EXPECT_EQ(holders->routes.receive(*shared, blob(4, {now_s() + 600}, route_key())), 1);
  EXPECT_EQ(holders->routes.receive(*shared, blob(3, {now_s() + 600}, route_key())), 2);
  EXPECT_EQ(holders->routes.runtime()->value().ignored(), 1u);

  // Nodes past their expiry stay as stale endpoints for 30 days, then go, and the shorter
  // state is stored.
  ASSERT_EQ(holders->routes.receive(
                *shared, blob(5, {now_s() + 60, now_s() + 120, now_s() + 180}, route_key())),
            0);
  clock.set_wall_ms(clock.wall_ms() + 30 * kDayMs + 90'000);  // past 1 by 30 days, 2 by 29
  holders->routes.apply(*shared);
  EXPECT_TRUE(shared->endpoints()->live().empty());
  EXPECT_EQ(shared->endpoints()->stale(),
            (std::vector<std::string>{"https://n2.example:443", "https://n3.example:443"}));
  EXPECT_FALSE(shared->dial_state().registry().pushed_id(url));
  load_runtime();
  EXPECT_EQ(holders->routes.runtime()->value().state().nodes.size(), 2u);

  // A withdrawal empties the endpoints' pushed lists; the primary comes first again.
  clock.set_wall_ms(clock.wall_ms() + 31 * kDayMs);
  holders->routes.apply(*shared);
  EXPECT_TRUE(shared->endpoints()->stale().empty());
  EXPECT_FALSE(holders->routes.applied());
  EXPECT_EQ(shared->endpoints()->urls().front(), shared->config().server_url);
}

TEST_F(PushedRoutesTest, AdoptingANodeRecordsItsSuccessInMemoryAndInTheStore) {
  ASSERT_EQ(holders->routes.receive(*shared, blob(4, {now_s() + 600, now_s() + 600}, route_key())),
            0);
  const std::string url = "https://n2.example:443";
  auto engine = make_engine(shared);
  clock.set_wall_ms(clock.wall_ms() + 5000);
  const auto base = *net::PathSpec::from_url(url);
  ASSERT_TRUE(engine.adopt_connection(url, std::nullopt, Way{}, base, base).has_value());
  const auto last_ok = [](const routes::RouteState& state) {
    std::vector<std::int64_t> out;
    for (const auto& n : state.nodes) out.push_back(n.last_ok_ms);
    return out;
  };
  const std::vector<std::int64_t> want = {0, clock.wall_ms()};
  EXPECT_EQ(last_ok(holders->routes.runtime()->value().state()), want);
  load_runtime();  // what a restart reads back
  EXPECT_EQ(last_ok(holders->routes.runtime()->value().state()), want);
  // The main server is no pushed node: nothing about the nodes changes.
  const auto main = *net::PathSpec::from_url(shared->server_url());
  ASSERT_TRUE(
      engine.adopt_connection(shared->server_url(), std::nullopt, Way{}, main, main).has_value());
  EXPECT_EQ(last_ok(holders->routes.runtime()->value().state()), want);
}

TEST_F(PushedRoutesTest, AFailedDialThroughANodeRecordsItsFailureInMemoryAndInTheStore) {
  ASSERT_EQ(holders->routes.receive(*shared, blob(4, {now_s() + 600, now_s() + 600}, route_key())),
            0);
  ASSERT_EQ(shared->endpoints()->urls().front(), "https://n1.example:443");
  // Every dial is refused: the main server's (no pushed node), then the first node's, then
  // the loop ends; the second node is not tried.
  wait->max_waits = 1;
  auto engine = make_engine(shared);
  engine.run_loop();
  ASSERT_EQ(dialer->requests.size(), 2u);
  ASSERT_EQ(dialer->requests[0].url, shared->config().server_url);
  ASSERT_EQ(dialer->requests[1].url, "https://n1.example:443");
  const auto seen = [](const routes::RouteState& state) {
    std::vector<std::tuple<bool, bool, std::optional<std::string>>> out;
    for (const auto& n : state.nodes)
      out.emplace_back(n.last_ok_ms > 0, n.last_fail_ms > 0, n.last_block);
    return out;
  };
  const std::vector<std::tuple<bool, bool, std::optional<std::string>>> want = {
      {false, true, "refused"}, {false, false, std::nullopt}};
  EXPECT_EQ(seen(holders->routes.runtime()->value().state()), want);
  const std::int64_t first_fail = holders->routes.runtime()->value().state().nodes[0].last_fail_ms;
  EXPECT_LE(first_fail, clock.wall_ms());
  load_runtime();  // what a restart reads back
  EXPECT_EQ(seen(holders->routes.runtime()->value().state()), want);

  // A later success through the first node keeps its failure beside it.
  const std::string url = "https://n1.example:443";
  const auto base = *net::PathSpec::from_url(url);
  ASSERT_TRUE(engine.adopt_connection(url, std::nullopt, Way{}, base, base).has_value());
  const auto& first = holders->routes.runtime()->value().state().nodes[0];
  EXPECT_GT(first.last_ok_ms, 0);
  EXPECT_EQ(first.last_fail_ms, first_fail);
  EXPECT_EQ(first.last_block, "refused");
}

TEST_F(PushedRoutesTest, TwoMessengersKeepTheirOwnNodesAndShareOnlyTheServerList) {
  // One server directory for both, as the call interface hands it to every messenger.
  auto servers = std::make_shared<net::ServerDirectory>();
  shared = state_in("a.db", servers);
  load_runtime();
  const auto a = shared;
  ASSERT_EQ(holders->routes.receive(*a, blob(4, {now_s() + 600}, route_key())), 0);
  shared = state_in("b.db", servers);
  load_runtime();
  const auto b = shared;
  ASSERT_EQ(holders->routes.receive(*b, blob(4, {now_s() + 600}, route_key(), 24 * 400, 5)), 0);

  struct Side {
    Shared* mine;
    std::string own, own_addr, other, other_host;
  };
  for (const auto& side : {Side{a.get(), "https://n1.example:443", "192.0.2.1",
                                "https://n5.example:443", "n5.example"},
                           Side{b.get(), "https://n5.example:443", "192.0.2.5",
                                "https://n1.example:443", "n1.example"}}) {
    SCOPED_TRACE(side.own);
    EXPECT_EQ(side.mine->endpoints()->live(), std::vector<std::string>{side.own});
    auto& dial = side.mine->dial_state();
    EXPECT_TRUE(dial.registry().pushed_id(side.own));
    EXPECT_FALSE(dial.registry().pushed_id(side.other));
    // The dialler plans its own node at the node's address and knows nothing of the other's.
    const auto hint = dial.hint_for(side.own);
    ASSERT_TRUE(hint && hint->pushed);
    const auto base = net::strategy::base_path(side.own, hint);
    ASSERT_TRUE(base && base->path.addr);
    EXPECT_EQ(base->path.addr->to_string(), side.own_addr);
    EXPECT_FALSE(dial.hint_for(side.other));
    // A lookup of its own node's name goes to the pinned address; the other's name is not
    // pinned here.
    const auto resolved =
        net::PathSpec::from_url(side.own)->resolve(seconds(1), nullptr, &dial.pins());
    ASSERT_TRUE(resolved);
    ASSERT_EQ(resolved->size(), 1u);
    EXPECT_EQ(resolved->front().address().to_string(), side.own_addr);
    EXPECT_TRUE(dial.pins().addresses_for(side.other_host).empty());
  }
  EXPECT_NE(&a->dial_state().tls(), &b->dial_state().tls());
  a->dial_state().last_good().set("https://p.example", "https://f.example");
  EXPECT_FALSE(b->dial_state().last_good().get("https://p.example"));

  // What the server list says is the caller's, and reaches both.
  net::endpoints::ServerEntry listed;
  listed.url = "https://listed.example";
  servers->hints.set({listed});
  for (auto* s : {a.get(), b.get()}) {
    const auto hint = s->dial_state().hint_for(listed.url);
    ASSERT_TRUE(hint);
    EXPECT_FALSE(hint->pushed);
  }
  shared = a;
}

TEST_F(PushedRoutesTest, ThePreviousKeyOpensBlobsForFourteenDaysAfterARotation) {
  const auto old_key = route_key();
  clock.set_wall_ms(clock.wall_ms() + 90 * kDayMs + 1);
  {
    auto rt = holders->routes.runtime();
    auto db = shared->db();
    ASSERT_EQ((*rt)->rotate_if_old(*db, clock.wall_ms()), true);
  }
  for (const auto& [days, result] : {std::pair{13, 0}, std::pair{15, 2}}) {
    load_runtime();  // as at the next open
    const auto at = clock.wall_ms();
    clock.set_wall_ms(at + days * kDayMs);
    EXPECT_EQ(holders->routes.receive(*shared, blob(10 + days, {now_s() + 600}, old_key)), result)
        << days;
    clock.set_wall_ms(at);
  }
  // The new key is the stored one.
  EXPECT_NE(route_key().public_key(), old_key.public_key());
}

TEST_F(PushedRoutesTest, RegistrationSignsTheKeyAndHonoursTheServicesAnswer) {
  enum class Answer { saved, unsupported, unauthorized, other_code, unexpected };
  for (auto answer : {Answer::saved, Answer::unsupported, Answer::unauthorized, Answer::other_code,
                      Answer::unexpected}) {
    SCOPED_TRACE(static_cast<int>(answer));
    shared = state_in("r" + std::to_string(static_cast<int>(answer)) + ".db");
    load_runtime();
    // A key 90 days old is rotated before it is registered.
    clock.set_wall_ms(clock.wall_ms() + 90 * kDayMs + 1);
    auto engine = make_engine(shared);
    std::vector<v1::RouteKeyUpload> uploads;
    engine.set_link(std::make_unique<FakeLink>(clock, [&](const v1::ClientFrame& f, FakeLink& l) {
      if (!f.has_route_key_upload()) return;
      uploads.push_back(f.route_key_upload());
      auto a = answer_to(f);
      if (answer == Answer::saved) a.mutable_route_key_saved();
      if (answer == Answer::unsupported) a.mutable_error()->set_code(v1::Error::BadRequest);
      if (answer == Answer::unauthorized) a.mutable_error()->set_code(v1::Error::Unauthorized);
      if (answer == Answer::other_code) a.mutable_error()->set_code(v1::Error::RateLimited);
      if (answer == Answer::unexpected) a.mutable_pong();
      l.push(std::move(a));
    }));
    auto r = engine.register_route_key();
    ASSERT_EQ(uploads.size(), 1u);
    const auto pub = route_key().public_key();
    EXPECT_TRUE(routes::key_id(pub) != "");
    EXPECT_EQ(uploads[0].route_key(), std::string(pub.begin(), pub.end()));
    EXPECT_TRUE(crypto::ed25519_verify(
        engine.crypto().ed25519_key().bytes,
        net::routes::route_key_signing_text(kUser, kDevice, pub),
        {reinterpret_cast<const std::uint8_t*>(uploads[0].signature().data()),
         uploads[0].signature().size()}));
    EXPECT_TRUE(holders->routes.runtime()->value().previous_key().has_value());
    switch (answer) {
      case Answer::saved:
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(holders->routes.runtime()->value().registered(), routes::key_id(pub));
        break;
      case Answer::unsupported:
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(holders->routes.runtime()->value().unsupported_until(), clock.wall_ms() + kDayMs);
        break;
      case Answer::unauthorized:
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().is(EngineErrorKind::token_rejected));
        break;
      case Answer::other_code:
        EXPECT_TRUE(r.has_value());
        break;
      case Answer::unexpected:
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().text(), "protocol: unexpected route key reply");
        break;
    }
    // Registered, or backed off: the next adoption asks nothing; otherwise it asks again.
    const bool quiet = answer == Answer::saved || answer == Answer::unsupported;
    load_runtime();
    ASSERT_TRUE(engine.register_route_key().has_value() || !quiet);
    EXPECT_EQ(uploads.size(), quiet ? 1u : 2u);
  }
}

TEST_F(PushedRoutesTest, OnlyAWholeBlobInTheManifestIsTaken) {
  const auto good = blob(2, {now_s() + 600}, route_key());
  const std::string b64 = util::to_base64url(good);
  const auto cut = util::to_base64url(std::span(good.data(), 511));
  const struct {
    std::string payload;
    bool applied;
  } cases[] = {
      {"not json", false},
      {R"(["r"])", false},
      {R"({"version":1})", false},
      {R"({"r":512})", false},
      {R"({"r":"%%%"})", false},
      {R"({"r":")" + cut + "\"}", false},
      {R"({"r":")" + b64 + b64 + "\"}", false},
      {R"({"r":")" + b64 + "==\"}", true},
      {R"({"r":")" + b64 + "\"}", false},  // the same sequence number again
  };
  for (const auto& c : cases)
    EXPECT_EQ(take_manifest_route(*shared, holders->routes, c.payload), c.applied)
        << c.payload.substr(0, 40);
  EXPECT_EQ(holders->routes.seq(), 2u);
}

}  // namespace
}  // namespace orlind::messenger::test
