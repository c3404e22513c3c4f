// Pushed-route blobs built with real keys: opened only by the device's route keys, and taken
// only when certificate, signatures, form, times and sequence all hold.
#include "net/routes/route_blob.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/x25519.h"

namespace orlind::net::routes {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Every time in these tests is relative to this fixed moment, so the real clock plays no part.
// Records and certificates store seconds in four bytes, and the value fits an unsigned 32-bit
// field.
constexpr std::int64_t kNow = 1'800'000'000;

// Writes v with the highest byte first; the four bytes from at must already exist. For 301, which
// is 0x0000012D, the shifts of 24, 16, 8 and 0 give 00 00 01 2D.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// What a record is made of; each case changes one thing.
struct Shape {
  // The defaults together make a record that is accepted: the certificate runs from a day before
  // kNow to a day after, and the record lives 3,660 s, well within 48 hours. A case can then
  // change one value and know which rule it hits.
  std::uint32_t cert_id = 7;
  std::int64_t valid_from = kNow - 86400;
  std::int64_t valid_until = kNow + 86400;
  // The default record has two nodes, exactly at this limit. The limit counts entries as sent,
  // including those of a format that is later skipped.
  std::uint8_t max_nodes = 2;
  std::uint16_t max_life_hours = 48;
  std::uint8_t version = 1, kind = 1;
  std::uint64_t seq = 5;
  std::int64_t issued = kNow - 60;
  std::int64_t expires = kNow + 3600;
  std::vector<Bytes> nodes = {{1, 'a'}, {2, 'b'}};  // first byte: node format version
  // Changing the record after signing breaks the signature. A change in edit_record is signed
  // along with the rest, so checks that come after the signature can be reached.
  std::function<void(Bytes&)> tamper_record;        // after signing
  std::function<void(Bytes&)> edit_record;          // before signing
};

class RouteBlobTest : public ::testing::Test {
 protected:
  // The signed part is 48 bytes: version at 0, id at 1, start at 5, end at 9, node limit at 13,
  // hours at 14 and 15, and the node's public key from 16. The 64-byte signature follows, which
  // makes 112 bytes. The signer is a parameter so that a test can issue a certificate under a
  // foreign trust key.
  Bytes cert(const Shape& s, const crypto::Ed25519KeyPair& signer) const {
    Bytes c(48, 0);
    c[0] = 1;
    put32(c, 1, s.cert_id);
    put32(c, 5, static_cast<std::uint32_t>(s.valid_from));
    put32(c, 9, static_cast<std::uint32_t>(s.valid_until));
    c[13] = s.max_nodes;
    c[14] = static_cast<std::uint8_t>(s.max_life_hours >> 8);
    c[15] = static_cast<std::uint8_t>(s.max_life_hours);
    std::copy(node_.public_key().begin(), node_.public_key().end(), c.begin() + 16);
    // The text to sign is taken while c is still 48 bytes long, so this must come before the
    // signature is appended.
    const auto sig = signer.sign(cert_signing_text(c));
    c.insert(c.end(), sig.begin(), sig.end());
    return c;
  }
  // The head is 18 bytes: version, kind, the sequence from 2, issue time at 10 and expiry at 14.
  // The certificate takes bytes 18 to 129, the node count is byte 130, and each node follows
  // behind its own length byte. The default record is 131 + 3 + 3 = 137 bytes. The tests below
  // patch bytes by these offsets, so a change of layout must be carried over to them.
  Bytes record(const Shape& s) const {
    Bytes r(18, 0);
    r[0] = s.version;
    r[1] = s.kind;
    for (int i = 0; i < 8; ++i) r[2 + i] = static_cast<std::uint8_t>(s.seq >> (56 - 8 * i));
    put32(r, 10, static_cast<std::uint32_t>(s.issued));
    put32(r, 14, static_cast<std::uint32_t>(s.expires));
    const Bytes c = cert(s, trust_);
    r.insert(r.end(), c.begin(), c.end());
    r.push_back(static_cast<std::uint8_t>(s.nodes.size()));
    for (const auto& n : s.nodes) {
      r.push_back(static_cast<std::uint8_t>(n.size()));
      r.insert(r.end(), n.begin(), n.end());
    }
    return r;
  }
  Bytes blob(const Shape& s, const crypto::X25519KeyPair& to) const {
    Bytes r = record(s);
    if (s.edit_record) s.edit_record(r);
    // The signing text includes the recipient's public key, so the signature holds for one
    // recipient key. The tampering step comes after it and the edit step before it; swapping them
    // would change which verdict the cases get.
    const auto sig = node_.sign(record_signing_text(to.public_key(), r));
    if (s.tamper_record) s.tamper_record(r);
    return seal_route(r, sig, to.public_key());
  }
  RouteContext context() const {
    RouteContext ctx;
    ctx.trust_key = trust_.public_key();
    ctx.keys = {{current_.secret_key(), current_.public_key()}};
    // The context points at the fixture's set and does not hold a copy made here, so an id
    // inserted later counts for the contexts that follow.
    ctx.revoked = &revoked_;
    ctx.now_s = kNow;
    ctx.clock_trusted = true;
    // One below the default sequence of 5, so the default record is just new enough, 4 is the same
    // and 3 is older.
    ctx.held_seq = 4;
    // Format 1 entries are nodes that expire with the record; others are skipped.
    ctx.read_node = [](ByteView d) -> NodeVerdict {
      if (d.empty()) return MalformedNode{};
      if (d[0] != 1) return SkippedNode{};
      return NodeEntry{{d.begin(), d.end()}, static_cast<std::uint32_t>(kNow + 3600)};
    };
    return ctx;
  }

  // These keys form a chain: trust_ signs the certificate, the certificate carries the public key
  // of node_, and node_ signs the record. current_ is the device's key that blobs are sealed to.
  // The fixture is built anew for each test, and so are the keys.
  crypto::Ed25519KeyPair trust_ = crypto::Ed25519KeyPair::generate();
  crypto::Ed25519KeyPair node_ = crypto::Ed25519KeyPair::generate();
  crypto::X25519KeyPair current_ = crypto::X25519KeyPair::generate();
  std::set<std::uint32_t> revoked_;
};

TEST_F(RouteBlobTest, AGoodRecordIsTakenWithItsNodes) {
  auto outcome = open_route(blob(Shape{}, current_), context());
  ASSERT_TRUE(std::holds_alternative<RouteRecord>(outcome));
  const auto& r = std::get<RouteRecord>(outcome);
  EXPECT_EQ(r.seq, 5u);
  EXPECT_EQ(r.cert.id, 7u);
  ASSERT_EQ(r.nodes.size(), 1u);  // the format-2 entry is skipped
  EXPECT_EQ(r.nodes[0].data, (Bytes{1, 'a'}));

  // A withdrawal carries no nodes and replaces the list with an empty one.
  Shape withdrawal;
  withdrawal.kind = 2;
  withdrawal.nodes.clear();
  auto empty = open_route(blob(withdrawal, current_), context());
  ASSERT_TRUE(std::holds_alternative<RouteRecord>(empty));
  EXPECT_TRUE(std::get<RouteRecord>(empty).nodes.empty());
}

TEST_F(RouteBlobTest, EveryBrokenRuleHasItsVerdict) {
  const auto other_trust = crypto::Ed25519KeyPair::generate();
  struct Case {
    const char* what;
    std::function<void(Shape&)> change;
    RouteFailure want;
  };
  // The offsets follow record(). Byte 12 lies in the issue time, which the record signature covers
  // but the certificate does not. Byte 18 + 20 lies in the node key inside the certificate, so the
  // certificate fails, and that verdict is given before the record's own signature. 400 days are
  // 34,560,000 s, and the case goes one second past that.
  const std::vector<Case> cases = {
      {"tampered record", [](Shape& s) { s.tamper_record = [](Bytes& r) { r[12] ^= 1; }; },
       RouteFailure::signature},
      {"tampered certificate",
       [](Shape& s) { s.tamper_record = [](Bytes& r) { r[18 + 20] ^= 1; }; }, RouteFailure::cert},
      {"certificate id 0", [](Shape& s) { s.cert_id = 0; }, RouteFailure::cert},
      {"certificate over 400 days", [](Shape& s) { s.valid_until = s.valid_from + 34'560'001; },
       RouteFailure::cert},
      {"certificate 301 s ahead", [](Shape& s) { s.valid_from = kNow + 301; }, RouteFailure::cert},
      {"certificate ended", [](Shape& s) { s.valid_until = kNow - 1; }, RouteFailure::expired},
      {"version 2", [](Shape& s) { s.version = 2; }, RouteFailure::malformed},
      {"kind 3", [](Shape& s) { s.kind = 3; }, RouteFailure::malformed},
      {"withdrawal with a node",
       [](Shape& s) {
         // The node itself is well formed; it is refused because kind 2 must come with an empty
         // list.
         s.kind = 2;
         s.nodes = {{1, 'a'}};
       },
       RouteFailure::malformed},
      {"more nodes than allowed", [](Shape& s) { s.max_nodes = 1; }, RouteFailure::too_many_nodes},
      {"node past the record",
       [](Shape& s) { s.edit_record = [](Bytes& r) { r[r.size() - 3] = 3; }; },
       RouteFailure::malformed},
      {"malformed node",
       [](Shape& s) {
         // An empty entry has a length byte of 0, and read_node calls it malformed. The good node
         // beside it does not save the record.
         s.nodes = {{1, 'a'}, {}};
       },
       RouteFailure::malformed},
      {"record expired", [](Shape& s) { s.expires = kNow; }, RouteFailure::expired},
      {"lifetime too long", [](Shape& s) { s.max_life_hours = 0; }, RouteFailure::too_long},
      {"issued far ahead", [](Shape& s) { s.issued = kNow + 601; }, RouteFailure::malformed},
      {"older sequence", [](Shape& s) { s.seq = 3; }, RouteFailure::older_seq},
      {"same sequence", [](Shape& s) { s.seq = 4; }, RouteFailure::same_seq},
  };
  // Each case starts from a fresh Shape. The time cases show that a record whose expiry equals the
  // present second has already expired, and that a limit of 0 hours makes the default lifetime too
  // long.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shape s;
    c.change(s);
    auto outcome = open_route(blob(s, current_), context());
    ASSERT_TRUE(std::holds_alternative<RouteFailure>(outcome));
    EXPECT_EQ(std::get<RouteFailure>(outcome), c.want);
  }

  // A certificate of another trust key, and a revoked one.
  Shape s;
  Bytes r = record(s);
  // The foreign certificate has the same contents and length and differs in who signed it. It is
  // copied over bytes 18 to 129 before node_ signs, so the record signature is right and the
  // certificate is the sole reason for refusal.
  const Bytes foreign = cert(s, other_trust);
  std::copy(foreign.begin(), foreign.end(), r.begin() + 18);
  auto sig = node_.sign(record_signing_text(current_.public_key(), r));
  EXPECT_EQ(
      std::get<RouteFailure>(open_route(seal_route(r, sig, current_.public_key()), context())),
      RouteFailure::cert);
  // 7 is the default certificate id. From here on, default records in this test are refused as
  // revoked, so this step has to come last.
  revoked_.insert(7);
  EXPECT_EQ(std::get<RouteFailure>(open_route(blob(Shape{}, current_), context())),
            RouteFailure::revoked);
}

TEST_F(RouteBlobTest, OnlyThisDevicesKeysOpenAndBothRecordSignatureAndFormBindThem) {
  const auto other = crypto::X25519KeyPair::generate();
  // NotOpened is a separate outcome from RouteFailure: the blob could not be opened with the keys
  // held, so no rule about its contents was tested.
  EXPECT_TRUE(std::holds_alternative<NotOpened>(open_route(blob(Shape{}, other), context())));

  // Signed for another device's key, then sealed for this one: the signature binds the key.
  Bytes r = record(Shape{});
  auto sig = node_.sign(record_signing_text(other.public_key(), r));
  EXPECT_EQ(
      std::get<RouteFailure>(open_route(seal_route(r, sig, current_.public_key()), context())),
      RouteFailure::signature);

  // The previous key still opens while it is kept.
  auto ctx = context();
  // More than one key pair can be held, and a blob sealed to the second one opens as well. Its
  // signature is made for that same key, so it holds too.
  ctx.keys.push_back({other.secret_key(), other.public_key()});
  EXPECT_TRUE(std::holds_alternative<RouteRecord>(open_route(blob(Shape{}, other), ctx)));

  // Wrong sizes, garbage and non-zero padding.
  Bytes good = blob(Shape{}, current_);
  EXPECT_TRUE(std::holds_alternative<NotOpened>(
      open_route(ByteView(good.data(), good.size() - 1), context())));
  EXPECT_TRUE(std::holds_alternative<NotOpened>(open_route(Bytes(512, 0x5A), context())));
  // One flipped bit in the sealed bytes gives the same outcome as a blob meant for another device,
  // not a failure of form.
  good[100] ^= 1;
  EXPECT_TRUE(std::holds_alternative<NotOpened>(open_route(good, context())));

  // Builds the plaintext by hand: a two-byte length, the record, the signature, then zeros. With
  // 137 and 64 bytes the used part ends at 203, and the other 261 bytes are padding.
  Bytes plain(464, 0);
  plain[0] = static_cast<std::uint8_t>(r.size() >> 8);
  plain[1] = static_cast<std::uint8_t>(r.size());
  // r was signed for another device's key above, so it needs a new signature for current_ before
  // it can be accepted.
  sig = node_.sign(record_signing_text(current_.public_key(), r));
  std::copy(r.begin(), r.end(), plain.begin() + 2);
  std::copy(sig.begin(), sig.end(), plain.begin() + 2 + r.size());
  EXPECT_TRUE(std::holds_alternative<RouteRecord>(
      open_route(seal_plaintext(plain, current_.public_key()), context())));
  // The signature covers the record and not the padding, so a changed padding byte has to be
  // caught by a check of its own.
  plain.back() = 1;
  EXPECT_EQ(
      std::get<RouteFailure>(open_route(seal_plaintext(plain, current_.public_key()), context())),
      RouteFailure::malformed);
  // The padding is made zero again first, so that the length is the one thing wrong. The smallest
  // record is 18 + 112 + 1 = 131 bytes, and 130 is one short.
  plain.back() = 0;
  plain[0] = 0, plain[1] = 130;  // shorter than the smallest record
  EXPECT_EQ(
      std::get<RouteFailure>(open_route(seal_plaintext(plain, current_.public_key()), context())),
      RouteFailure::malformed);

  // A clock that is not trusted yet does not refuse a record from the future.
  Shape ahead;
  // With a trusted clock this issue time is malformed, as the table above shows. Here the same
  // value passes because clock_trusted is off.
  ahead.issued = kNow + 601;
  ahead.expires = kNow + 3600;
  ctx = context();
  ctx.clock_trusted = false;
  EXPECT_TRUE(std::holds_alternative<RouteRecord>(open_route(blob(ahead, current_), ctx)));
}

}  // namespace
}  // namespace orlind::net::routes
