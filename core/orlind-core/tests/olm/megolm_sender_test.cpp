// Sender sessions of groups: the replay-guarded decryption and the sealed pickle documents.
#include <gtest/gtest.h>

#include "crypto/megolm/sender_session.h"
#include "olm/golden.h"
#include "group_keys.pb.h"

namespace orlind::crypto::megolm {
namespace {

using namespace orlind::crypto::olm::testing;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::ordered_json;
using Keys = std::vector<std::string>;
using K = MegolmError::Kind;

// The pickles in these tests are sealed under this key; 32 bytes of 8 stand in for a wrong one.
const Bytes kStoreKey(32, 7);

// One sender and one receiver of the same session. Members are initialised in declaration order,
// so out has to stay above in, whose session key is exported from it. Nothing has been encrypted
// at that moment, so the receiver can read from index 0.
struct Group {
  OutboundSenderSession out{OutboundGroupSession::create(), GroupId{1, 2, 3}, 4, 1700000000000};
  InboundSenderSession in = make_inbound(out, DeviceSender{"alice", 3, {9}, std::nullopt});

  // Exports the session key at the sender's current index, so the result opens messages from that
  // index on. The replay window starts empty.
  static InboundSenderSession make_inbound(const OutboundSenderSession& o, AnnouncedSender sender) {
    auto key = o.session.session_key();
    auto s = InboundGroupSession::from_session_key(key.view());
    // Braces evaluate their items from left to right, so the session id is copied out before the
    // session itself is moved away. With the move first, the id would be read from a moved-from
    // object.
    return {Bytes(s->session_id().begin(), s->session_id().end()), std::move(sender), std::move(*s),
            o.group_id, o.epoch, {}};
  }
};

// The unsealed document as text. Tests compare this form because two sealed pickles of one state
// differ.
std::string json_of(const InboundSenderSession& s) { return std::string(pickle_json(s).as_text()); }

TEST(MegolmSender, DecryptRefusesReplaysAndMalformedMessagesFirst) {
  Group g;
  Bytes m0 = g.out.session.encrypt(bytes_of("zero"));
  Bytes m1 = g.out.session.encrypt(bytes_of("one"));
  Bytes m2 = g.out.session.encrypt(bytes_of("two"));

  auto r2 = g.in.decrypt(m2);
  ASSERT_TRUE(r2) << r2.error().message;
  // Index 2 arrives on an empty window whose first known index is 0. The next expected index is 0,
  // so 2 lies beyond it.
  EXPECT_EQ(r2->message_index, 2u);
  EXPECT_TRUE(r2->beyond_next);  // 0 and 1 have not come
  auto r0 = g.in.decrypt(m0);
  ASSERT_TRUE(r0);
  // With 2 as the highest, the next expected index is 3. Index 0 lies below that: it is late, but
  // announces no gap.
  EXPECT_FALSE(r0->beyond_next);
  EXPECT_EQ(g.in.window.highest(), 2u);

  // Taken after indices 2 and 0 were accepted, to show further down that the refusals changed
  // neither the window nor the session.
  const std::string before = json_of(g.in);
  auto again = g.in.decrypt(m2);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, K::Replay);
  Bytes forged_replay = m0;  // the replay check comes before the signature is read
  forged_replay.back() ^= 1;
  EXPECT_EQ(g.in.decrypt(forged_replay).error().kind, K::Replay);
  // The last 64 bytes of a message are the signature and the 8 before them the MAC, so 73 bytes
  // leave a single byte for everything else. The fixed text "megolm message" is part of what is
  // tested.
  for (const Bytes& bad : {Bytes{}, Bytes(73, 3)}) {
    auto r = g.in.decrypt(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::Malformed);
    EXPECT_EQ(r.error().message, "megolm message");
  }
  // Index 1 has not been accepted yet, so this forgery passes the replay check and is stopped by
  // the signature.
  Bytes forged = m1;
  forged.back() ^= 1;
  EXPECT_EQ(g.in.decrypt(forged).error().kind, K::BadSignature);
  EXPECT_EQ(json_of(g.in), before);  // refusals leave the replay state alone
  // The forgery carried the same index 1. Had it marked that index as seen, the genuine message
  // would now be refused as a replay.
  EXPECT_TRUE(g.in.decrypt(m1));
}

TEST(MegolmSender, OldIndicesFallOutOfTheWindow) {
  Group g;
  std::vector<Bytes> sent;
  // The loop includes kCapacity, so it sends one message more than the window holds: indices 0 to
  // 4096, which is 4097 messages.
  for (std::size_t i = 0; i <= ReplayWindow::kCapacity; ++i) sent.push_back(g.out.session.encrypt(bytes_of("p")));
  Bytes late = sent.front();
  for (std::size_t i = 1; i < sent.size(); ++i) ASSERT_TRUE(g.in.decrypt(sent[i]));
  ASSERT_TRUE(g.in.decrypt(late));  // 4096 seen so far: index 0 still fits
  // Index 0 made 4097 entries, and the lowest is dropped to get back to 4096. That is index 0
  // itself, so the floor rises to 1.
  EXPECT_EQ(g.in.window.floor(), 1u);
  // Index 0 is no longer in the seen set; being below the floor is what makes it a replay.
  EXPECT_EQ(g.in.decrypt(late).error().kind, K::Replay);
  Bytes next = g.out.session.encrypt(bytes_of("next"));
  ASSERT_TRUE(g.in.decrypt(next));
  // The new message has index 4097. Accepting it pushes out index 1, so the set now holds 2 to
  // 4097 and the floor is 2.
  EXPECT_EQ(g.in.window.floor(), 2u);
  EXPECT_EQ(g.in.window.seen().size(), ReplayWindow::kCapacity);
}

TEST(MegolmSender, PicklesSealRoundTripAndKeepTheirForm) {
  Group g;
  // This message takes index 0 and is never delivered, so the receiver will have seen index 1
  // alone.
  g.out.session.encrypt(bytes_of("a"));
  ASSERT_TRUE(g.in.decrypt(g.out.session.encrypt(bytes_of("b"))));

  Bytes p1 = pickle(g.in, kStoreKey);
  Bytes p2 = pickle(g.in, kStoreKey);
  EXPECT_NE(p1, p2);  // a fresh nonce each time
  // The sealed bytes differ, so the round trip is judged by the document inside them.
  for (const Bytes& p : {p1, p2}) {
    auto back = unpickle_inbound(p, kStoreKey);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(json_of(*back), json_of(g.in));
  }
  auto out_back = unpickle_outbound(pickle(g.out, kStoreKey), kStoreKey);
  ASSERT_TRUE(out_back) << out_back.error().message;
  EXPECT_EQ(std::string(pickle_json(*out_back).as_text()), std::string(pickle_json(g.out).as_text()));

  Json in = Json::parse(json_of(g.in));
  // ordered_json keeps members in the order they were written, so this fixes their order as well
  // as their names.
  EXPECT_EQ(keys_of(in), (Keys{"v", "group_id", "epoch", "session_id", "sender", "session", "seen",
                               "highest", "floor"}));
  EXPECT_EQ(keys_of(in["sender"]["Device"]), (Keys{"user_id", "device_id", "ed25519", "cert"}));
  EXPECT_TRUE(in["sender"]["Device"]["cert"].is_null());
  EXPECT_EQ(in["seen"], Json::parse("[1]"));
  Json out = Json::parse(std::string(pickle_json(g.out).as_text()));
  EXPECT_EQ(keys_of(out), (Keys{"v", "group_id", "epoch", "created_ms", "session"}));
  EXPECT_EQ(out["created_ms"], 1700000000000);

  // A restored session still refuses what it had accepted and opens what comes next.
  auto restored = *unpickle_inbound(p1, kStoreKey);
  // p1 was sealed before this message existed. The restored window holds index 1, so index 2 is
  // new once and a replay the second time.
  Bytes next = g.out.session.encrypt(bytes_of("c"));
  EXPECT_TRUE(restored.decrypt(next));
  EXPECT_EQ(restored.decrypt(next).error().kind, K::Replay);

  // A channel sender and a certificate survive too.
  orlind::v1::GroupCert cert;
  cert.set_user_id("alice");
  std::string encoded = cert.SerializeAsString();
  // The certificate is stored as encoded bytes, not as a parsed message.
  auto with_cert = Group::make_inbound(g.out, DeviceSender{"alice", 3, {9}, Bytes(encoded.begin(), encoded.end())});
  auto channel = Group::make_inbound(g.out, ChannelSender{{5}});
  for (const auto* s : {&with_cert, &channel}) {
    auto back = unpickle_inbound(pickle(*s, kStoreKey), kStoreKey);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->sender, s->sender);
  }
}

TEST(MegolmSender, DamagedPicklesGiveTheirFixedTexts) {
  Group g;
  Bytes sealed = pickle(g.in, kStoreKey);
  // Checks the kind and hands back the message, so a case needs to state just its text. A pickle
  // that opens returns "opened", because error() must not be called on a result that holds a
  // value.
  auto text_of = [](const std::expected<InboundSenderSession, MegolmError>& r) {
    EXPECT_FALSE(r);
    if (r) return std::string("opened");
    EXPECT_EQ(r.error().kind, K::Malformed);
    return r.error().message;
  };
  EXPECT_EQ(text_of(unpickle_inbound(Bytes(40, 1), kStoreKey)), "sealed box");
  Bytes other_format = sealed;
  // The first byte is judged before any decryption: the text is "sealed box", not the "pickle does
  // not open" of a failed key.
  other_format[0] = 2;
  EXPECT_EQ(text_of(unpickle_inbound(other_format, kStoreKey)), "sealed box");
  EXPECT_EQ(text_of(unpickle_inbound(sealed, Bytes(32, 8))), "pickle does not open");
  auto as_outbound = unpickle_outbound(sealed, kStoreKey);  // other key and associated data
  ASSERT_FALSE(as_outbound);
  EXPECT_EQ(as_outbound.error().message, "pickle does not open");
  Bytes flipped = sealed;
  // One changed bit gives the same text as a wrong key, so the two cannot be told apart by the
  // message.
  flipped[30] ^= 1;
  EXPECT_EQ(text_of(unpickle_inbound(flipped, kStoreKey)), "pickle does not open");

  const std::string good = json_of(g.in);
  // Parses the good document anew for each edit, so no case carries the damage of another. From
  // here on the JSON goes straight to the reader, without sealing.
  auto edit = [&](const std::function<void(Json&)>& f) {
    Json j = Json::parse(good);
    f(j);
    return j.dump();
  };
  // Name, document and expected text. A v of 2 is readable but unsupported and gets its own text,
  // while 300 falls under the general "pickle". Erasing element 0 leaves 15 of the group id's 16
  // bytes. 1ull << 32 is the first value past 32 bits. For the repeated key, substr(1) drops the
  // opening brace, so that a second "v" follows the first.
  const std::vector<std::tuple<const char*, std::string, const char*>> cases = {
      {"v 2", edit([](Json& j) { j["v"] = 2; }), "pickle version"},
      {"v 300", edit([](Json& j) { j["v"] = 300; }), "pickle"},
      {"group id of 15", edit([](Json& j) { j["group_id"].erase(0); }), "pickle"},
      {"unknown sender", edit([](Json& j) { j["sender"] = {{"Robot", {}}}; }), "pickle"},
      {"two senders", edit([](Json& j) { j["sender"]["Channel"] = {{"csk", j["sender"]["Device"]["ed25519"]}}; }), "pickle"},
      {"cert not a certificate", edit([](Json& j) { j["sender"]["Device"]["cert"] = {255}; }), "pickle"},
      {"seen index over 32 bits", edit([](Json& j) { j["seen"] = {1ull << 32}; }), "pickle"},
      {"no floor", edit([](Json& j) { j.erase("floor"); }), "pickle"},
      {"session damaged", edit([](Json& j) { j["session"]["signing_key"] = "k"; }), "pickle"},
      {"repeated key", "{\"v\":1," + good.substr(1), "pickle"},
      {"not json", "{", "pickle"},
  };
  for (const auto& [name, text, want] : cases) {
    auto r = inbound_from_json(text);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, want) << name;
  }

  // What reading forgives: any key order, unknown keys, a missing or null "highest", a
  // missing "cert", and a "seen" out of order with repeats.
  auto lenient = inbound_from_json(edit([](Json& j) {
    j.erase("highest");
    j["sender"]["Device"].erase("cert");
    j["sender"]["Device"]["note"] = 1;
    j["seen"] = {5, 3, 5};
    j["extra"] = true;
  }));
  ASSERT_TRUE(lenient) << lenient.error().message;
  // The highest index is not worked out from "seen": that list goes up to 5, yet highest stays
  // empty.
  EXPECT_FALSE(lenient->window.highest());
  EXPECT_EQ(lenient->window.seen(), (std::set<std::uint32_t>{3, 5}));
  EXPECT_FALSE(std::get<DeviceSender>(lenient->sender).cert);
  auto null_highest = inbound_from_json(edit([](Json& j) { j["highest"] = nullptr; }));
  ASSERT_TRUE(null_highest);
  EXPECT_FALSE(null_highest->window.highest());
}

// A stored certificate is accepted exactly when the protocol decoder would read it.
TEST(MegolmSender, StoredCertificatesReadAsTheDecoderReadsThem) {
  Group g;
  const Json good = Json::parse(json_of(g.in));
  orlind::v1::GroupCert full;
  full.set_group_id(std::string(16, 'g'));
  full.set_user_id("@al\xc3\xaf" "ce");
  full.set_admin(true);
  full.set_epoch_to(~0ull);
  full.set_issued_ms(-5);
  full.set_signature(std::string(64, 's'));
  // Makes sure the decoder accepts the full certificate. Otherwise its case below would also pass
  // when both sides refuse it.
  ASSERT_TRUE(orlind::v1::GroupCert().ParseFromString(full.SerializeAsString()));
  // Raw wire bytes. A tag is the field number times 8 plus the value type: 0x0a is field 1 with
  // type 2, and a3 01 is 163, field 20 opening a group. Lengths are given where a text holds a
  // zero byte, which would end it early. Literals are split before letters such as "abc", which a
  // hex escape would otherwise swallow.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"full", full.SerializeAsString()},
      {"empty", ""},
      {"lone continuation byte", "\xff"},
      {"length past the end", std::string("\x0a\x05" "abc", 5)},
      {"field number 0", std::string("\x00\x01", 2)},
      {"field number 0 with bytes", std::string("\x02\x00", 2)},
      {"value type 6", "\x0e"},
      {"value type 7", "\x0f"},
      {"unknown fixed32 and fixed64", std::string("\xfd\x01" "abcd" "\xf9\x01" "abcdefgh", 14)},
      {"fixed32 cut short", std::string("\xfd\x01" "abc", 5)},
      {"unknown group closed", std::string("\xa3\x01\x08\x01\xa4\x01", 6)},
      {"group closed by another number", std::string("\xa3\x01\xac\x01", 4)},
      {"group left open", std::string("\xa3\x01\x08\x01", 4)},
      {"end group at the top", std::string("\xa4\x01", 2)},
      {"user id not UTF-8", std::string("\x12\x02\xc3\x28", 4)},
      {"user id a surrogate", std::string("\x12\x03\xed\xa0\x80", 5)},
      {"user id as a number", std::string("\x10\x05", 2)},
      {"other text field not UTF-8", std::string("\x0a\x02\xc3\x28", 4)},
      {"ten-byte varint", std::string("\x28\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 11)},
      {"eleven-byte varint", std::string("\x28\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12)},
      {"five-byte tag past 32 bits", std::string("\xf8\xff\xff\xff\x7f\x00", 6)},
      {"five-byte tag cut to 0", std::string("\x80\x80\x80\x80\x10\x00", 6)},
      {"six-byte tag", std::string("\xf8\xff\xff\xff\x8f\x01\x00", 7)},
  };
  for (const auto& [name, bytes] : cases) {
    Json j = good;
    j["sender"]["Device"]["cert"] = Json::array();
    // The unsigned char matters: a plain char may be signed and would put 0xff into the array as
    // -1 instead of 255.
    for (unsigned char c : bytes) j["sender"]["Device"]["cert"].push_back(c);
    orlind::v1::GroupCert decoded;
    const bool decodes = decoded.ParseFromString(bytes);
    auto r = inbound_from_json(j.dump());
    // No expected result is written down; the protobuf decoder decides, and the reader has to
    // agree with it in both directions.
    EXPECT_EQ(static_cast<bool>(r), decodes) << name;
    if (r) {
      // An accepted certificate is kept byte for byte, including unknown fields, and is not
      // encoded again.
      EXPECT_EQ(std::get<DeviceSender>(r->sender).cert, Bytes(bytes.begin(), bytes.end())) << name;
    }
  }
}

}  // namespace
}  // namespace orlind::crypto::megolm
