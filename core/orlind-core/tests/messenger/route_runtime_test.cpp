// The route runtime over a real store: keys and state loaded from meta, blobs accepted,
// repeated, tampered or foreign, and a failed write that leaves the state in force.
#include "messenger/base/route_runtime.h"

#include <gtest/gtest.h>

#include "store/store_test_support.h"
#include "crypto/ed25519.h"
#include "util/encoding.h"

namespace orlind::messenger::routes {
namespace {

using Bytes = std::vector<std::uint8_t>;
using store::testing::TempDir;
constexpr std::int64_t kNow = 1'800'000'000;

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

class RouteRuntimeTest : public ::testing::Test {
 protected:
  RouteRuntimeTest() : db_(*store::Store::open(dir_.file("p.db"), store::testing::root_key(4))) {}

  std::string trust_text() const { return " " + util::to_base64(trust_.public_key()) + "\n"; }
  Runtime load() {
    auto rt = Runtime::load(db_, trust_text(), kNow * 1000);
    EXPECT_TRUE(rt.has_value());
    return std::move(*rt);
  }

  // A record of `seq` with one node "n1", certificate 7, sealed for `to`.
  Bytes blob(std::uint64_t seq, const crypto::X25519KeyPair& to, bool tamper = false) const {
    Bytes cert = {1};
    put32(cert, 7);
    put32(cert, kNow - 100);
    put32(cert, kNow + 86400);
    cert.insert(cert.end(), {2, 0, 48});
    cert.insert(cert.end(), node_.public_key().begin(), node_.public_key().end());
    const auto cs = trust_.sign(net::routes::cert_signing_text(cert));
    cert.insert(cert.end(), cs.begin(), cs.end());
    Bytes r = {1, 1};
    for (int i = 0; i < 8; ++i) r.push_back(static_cast<std::uint8_t>(seq >> (56 - 8 * i)));
    put32(r, kNow - 10);
    put32(r, kNow + 3600);
    r.insert(r.end(), cert.begin(), cert.end());
    r.insert(r.end(), {1, 3, 1, 'n', '1'});
    const auto sig = node_.sign(net::routes::record_signing_text(to.public_key(), r));
    if (tamper) r[10] ^= 1;
    return net::routes::seal_route(r, sig, to.public_key());
  }
  static net::routes::NodeVerdict read(net::routes::ByteView d) {
    return net::routes::NodeEntry{{d.begin(), d.end()}, static_cast<std::uint32_t>(kNow + 3600)};
  }
  static std::optional<StoredNode> make(const net::routes::NodeEntry& e) {
    StoredNode n;
    n.handle = "0a0b0c0d0e" + std::string(e.data.begin() + 1, e.data.end() - 1) + "f";
    n.entry.url = "wss://node.example";
    n.expires = e.expires;
    return n;
  }
  Receipt receive(Runtime& rt, const Bytes& b, const std::set<std::uint32_t>& revoked = {}) {
    return rt.receive(db_, b, kNow, true, read, make, revoked);
  }
  crypto::X25519KeyPair key_of(const Runtime& rt) {
    return *crypto::X25519KeyPair::from_secret(rt.current_key().pair.secret_key());
  }

  TempDir dir_;
  store::Store db_;
  crypto::Ed25519KeyPair trust_ = crypto::Ed25519KeyPair::generate();
  crypto::Ed25519KeyPair node_ = crypto::Ed25519KeyPair::generate();
};

TEST_F(RouteRuntimeTest, TheRouteKeyIsMadeOnceAndTheStateSurvivesAReload) {
  Runtime first = load();
  ASSERT_TRUE(first.trust_key().has_value());
  const auto pub = first.current_key().pair.public_key();
  EXPECT_EQ(first.current_key().at_ms, kNow * 1000);
  EXPECT_EQ(key_id(pub).size(), 16u);

  ASSERT_EQ(receive(first, blob(5, key_of(first))), Receipt::applied);
  EXPECT_EQ(first.state().seq, 5u);
  ASSERT_EQ(first.state().nodes.size(), 1u);

  Runtime again = load();
  EXPECT_EQ(again.current_key().pair.public_key(), pub);
  EXPECT_EQ(again.state().seq, 5u);
  EXPECT_EQ(again.state().cert_key_id, 7u);
  ASSERT_EQ(again.state().nodes.size(), 1u);
  EXPECT_EQ(again.state().nodes[0].entry.url, "wss://node.example");
  EXPECT_EQ(receive(again, blob(5, key_of(again))), Receipt::known);

  // A key that is not a valid key text leaves the runtime without a trust key: nothing runs.
  auto untrusted = Runtime::load(db_, "not base64!", kNow * 1000);
  ASSERT_TRUE(untrusted);
  EXPECT_FALSE(untrusted->trust_key());
  EXPECT_EQ(untrusted->receive(db_, blob(6, key_of(*untrusted)), kNow, true, read, make),
            Receipt::not_applied);

  // A damaged stored state is an error, not an empty state.
  const std::string bad = "{\"seq\":";
  ASSERT_TRUE(db_.set_meta(
      "route_state", std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size())));
  EXPECT_FALSE(Runtime::load(db_, trust_text(), kNow * 1000).has_value());
}

TEST_F(RouteRuntimeTest, RefusedBlobsOnlyCountAndRevocationsAreKept) {
  Runtime rt = load();
  const auto other = crypto::X25519KeyPair::generate();
  EXPECT_EQ(receive(rt, blob(5, other)), Receipt::not_applied);
  EXPECT_EQ(rt.ignored(), 1u);
  EXPECT_EQ(receive(rt, blob(5, key_of(rt), /*tamper=*/true)), Receipt::not_applied);
  EXPECT_EQ(rt.rejected(), 1u);
  EXPECT_EQ(rt.state().seq, 0u);

  // Revoked through the server list: stored with what was known, and the record refused.
  EXPECT_EQ(receive(rt, blob(5, key_of(rt)), {7, 3}), Receipt::not_applied);
  EXPECT_EQ(rt.rejected(), 2u);
  auto stored = db_.meta("route_revoked");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(std::string((*stored)->begin(), (*stored)->end()), "[3,7]");
  EXPECT_EQ(load().revoked(), (std::set<std::uint32_t>{3, 7}));
}

TEST_F(RouteRuntimeTest, AFailedSaveKeepsTheStateInForce) {
  Runtime rt = load();
  ASSERT_EQ(receive(rt, blob(5, key_of(rt)), {}), Receipt::applied);
  auto stmt = db_.connection().prepare(
      "CREATE TRIGGER no_meta BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  ASSERT_TRUE(stmt && stmt->run());
  auto stmt2 = db_.connection().prepare(
      "CREATE TRIGGER no_meta_update BEFORE UPDATE ON meta BEGIN SELECT RAISE(ABORT, 'disk full'); "
      "END");
  ASSERT_TRUE(stmt2 && stmt2->run());
  EXPECT_EQ(receive(rt, blob(6, key_of(rt))), Receipt::not_applied);
  EXPECT_EQ(rt.state().seq, 5u);
  EXPECT_EQ(load().state().seq, 5u);
}

}  // namespace
}  // namespace orlind::messenger::routes
