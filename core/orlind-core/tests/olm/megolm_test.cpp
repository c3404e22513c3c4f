// Megolm refusals (forged signatures, damaged messages, old indices), the replay window,
// the ratchet's two ways forward, and the session pickles.
#include <gtest/gtest.h>

#include "crypto/megolm/inbound_group_session.h"
#include "crypto/megolm/message.h"
#include "crypto/megolm/outbound_group_session.h"
#include "crypto/megolm/replay_window.h"
#include "olm/golden.h"

namespace orlind::crypto::megolm {
namespace {

using namespace orlind::crypto::olm::testing;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::ordered_json;
using Keys = std::vector<std::string>;
using K = MegolmError::Kind;


// Re-signs a message with the sender's key, as a holder of the session key could not.
Bytes resign(const OutboundGroupSession& sender, Bytes m) {
  // Filled from the 32-byte seed that the sender's pickle stores under "Normal".
  std::array<std::uint8_t, 32> seed;
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns Bytes.
  EXPECT_TRUE(olm_detail::as_bytes(&sender.to_pickle_json()["signing_key"]["Normal"], seed));
  auto key = *crypto::Ed25519KeyPair::from_seed(seed);
  // Drops the old signature and signs the rest, body and MAC together. A damaged MAC therefore
  // stays damaged under a valid signature.
  m.resize(m.size() - kSignatureLength);
  auto sig = key.sign(m);
  m.insert(m.end(), sig.begin(), sig.end());
  return m;
}

TEST(Megolm, ForgedAndDamagedMessagesAreRefused) {
  auto sender = OutboundGroupSession::create();
  // The key is exported before anything is encrypted, so index 0 is within the receiver's reach
  // and cannot be the reason for a refusal.
  auto receiver = *InboundGroupSession::from_session_key(sender.session_key().view());
  Bytes good = sender.encrypt(bytes_of("post"));

  auto other = OutboundGroupSession::create();
  Bytes foreign = other.encrypt(bytes_of("post"));  // a valid message of another session

  struct Case {
    const char* name;
    Bytes bytes;
    K kind;
  };
  Bytes sig_flipped = good;
  sig_flipped.back() ^= 1;
  Bytes body_flipped = good;
  // A message is body, then 8 bytes of MAC, then 64 bytes of signature, so this is the last byte
  // of the body. The MAC no longer fits either, but the signature is checked first and names the
  // error.
  body_flipped[good.size() - 64 - 8 - 1] ^= 1;
  Bytes mac_flipped_resigned = good;
  // The last byte of the MAC. Signed again below, the message passes the signature check and gets
  // as far as the MAC.
  mac_flipped_resigned[good.size() - 64 - 1] ^= 1;
  Bytes v4 = encode_message_body(0, Bytes(16, 0));  // well formed, with a 32-byte MAC
  v4[0] = kVersionFullMac;
  // The MAC and the signature are left as zeros. The expected kind is MacLength, so the version is
  // judged before the signature is verified.
  v4.resize(v4.size() + kFullMacLength + kSignatureLength);
  // The index is a varint of four bytes with 7 one bits each and a last byte 0x1f with 5 more: 33
  // bits, or 8589934591. A 32-bit index could end in 0x0f at most.
  Bytes big_index = {3, 0x08, 0xff, 0xff, 0xff, 0xff, 0x1f, 0x12, 0x00};
  // Room for the MAC and signature, so that the message is not refused for being short.
  big_index.resize(big_index.size() + 8 + 64);
  const std::vector<Case> cases = {
      {"signature flipped", sig_flipped, K::BadSignature},
      {"body flipped", body_flipped, K::BadSignature},
      {"signed by another session", foreign, K::BadSignature},
      {"mac flipped and signed again", resign(sender, mac_flipped_resigned), K::BadMac},
      {"version 4", v4, K::MacLength},
      {"version 2", Bytes{2, 0x08, 0x00, 0x12, 0x00}, K::Malformed},
      {"empty", Bytes{}, K::Malformed},
      {"73 bytes", Bytes(73, 3), K::Malformed},
      {"index over 32 bits", big_index, K::Malformed},
  };
  for (const auto& c : cases) {
    auto r = receiver.decrypt(c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
  }
  // Tries each proper prefix, from the empty message to one byte short of the whole.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(receiver.decrypt(Bytes(good.begin(), good.begin() + n)));
  }
  // The same receiver has refused everything above, so this also shows that refusals do not use up
  // the index or spoil the session.
  auto ok = receiver.decrypt(good);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->plaintext.as_text(), "post");
}

TEST(Megolm, SessionKeysMustBeSignedByTheirOwnKey) {
  auto sender = OutboundGroupSession::create();
  auto exported = sender.session_key();
  Bytes key(exported.view().begin(), exported.view().end());
  ASSERT_EQ(key.size(), kSessionKeyLength);
  // The signing key follows the version byte, the 4-byte index and the 128-byte ratchet: 1 + 4 +
  // 128 = 133. The session id is that key.
  EXPECT_TRUE(std::equal(sender.session_id().begin(), sender.session_id().end(), key.begin() + 133));

  Bytes ratchet_changed = key;
  // Byte 10 lies in the ratchet, and byte 4 below is the last byte of the index. The signature
  // covers both.
  ratchet_changed[10] ^= 1;
  Bytes index_changed = key;
  index_changed[4] ^= 1;
  Bytes other_key = key;  // the signing key of another session, same signature
  auto other = OutboundGroupSession::create();
  // The key put in is a genuine one, but the signature was made by the original session's key and
  // does not verify under it.
  std::copy(other.session_id().begin(), other.session_id().end(), other_key.begin() + 133);
  for (const Bytes& bad : {ratchet_changed, index_changed, other_key}) {
    auto r = InboundGroupSession::from_session_key(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::BadSignature);
  }
  Bytes wrong_version = key;
  // This byte is signed too, yet the expected kind is Malformed: the version is read before the
  // signature.
  wrong_version[0] = 1;
  EXPECT_EQ(InboundGroupSession::from_session_key(wrong_version).error().kind, K::Malformed);
  EXPECT_EQ(InboundGroupSession::from_session_key(Bytes(key.begin(), key.end() - 1)).error().kind,
            K::Malformed);
  // import reads the unsigned export form, so a signed session key is refused there even when it
  // is intact.
  EXPECT_EQ(InboundGroupSession::import(key).error().kind, K::Malformed);
}

TEST(Megolm, MessagesBeforeTheSharedIndexStayClosed) {
  auto sender = OutboundGroupSession::create();
  // Takes index 0 before the key is exported, so the shared key starts at index 1. The ratchet
  // runs forward only and cannot get back to 0.
  Bytes early = sender.encrypt(bytes_of("early"));
  auto receiver = *InboundGroupSession::from_session_key(sender.session_key().view());
  EXPECT_EQ(receiver.first_known_index(), 1u);
  auto r = receiver.decrypt(early);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::UnknownMessageIndex);
  Bytes later = sender.encrypt(bytes_of("later"));
  EXPECT_TRUE(receiver.decrypt(later));
  // An export below the first known index cannot be made.
  EXPECT_FALSE(receiver.export_at(0));
  EXPECT_TRUE(receiver.export_at(1));
}

TEST(Megolm, StepwiseAndJumpingRatchetsAgree) {
  auto start = Ratchet::random();
  Ratchet stepped = start;
  // Runs to 65537 so that the steps cross the multiples of 256 and 65536, where higher parts of
  // the ratchet are renewed and not just the lowest one.
  for (std::uint32_t i = 1; i <= (1u << 16) + 1; ++i) {
    stepped.advance();
    // One index before, on and after the boundaries at 256 and 65536, where an off-by-one in the
    // jump would show.
    if (i == 255 || i == 256 || i == 257 || i == 65535 || i == 65536 || i == 65537) {
      Ratchet jumped = start;
      jumped.advance_to(i);
      EXPECT_EQ(jumped.counter(), i);
      EXPECT_TRUE(std::equal(jumped.data().begin(), jumped.data().end(), stepped.data().begin())) << i;
    }
  }
  // Jumping in two hops equals one hop.
  Ratchet one = start, two = start;
  one.advance_to(0x01020304);
  // The last counter before 2^24, so the second hop begins by crossing the boundary where the top
  // part is renewed. Stepping there one at a time would take over 16 million steps, so two jumps
  // are compared instead.
  two.advance_to(0x00ffffff);
  two.advance_to(0x01020304);
  EXPECT_TRUE(std::equal(one.data().begin(), one.data().end(), two.data().begin()));
}

TEST(MegolmReplayWindow, AcceptsEachIndexOnceWithinTheWindow) {
  ReplayWindow w;
  // is_replay asks without recording, so index 10 can still be accepted below.
  EXPECT_FALSE(w.is_replay(10));
  // The second argument is the first known index, used as the next expected one while nothing has
  // been accepted. The result says whether the index lies beyond the expected one.
  EXPECT_FALSE(w.accept(10, 10));  // the first known index: nothing missed
  EXPECT_TRUE(w.accept(12, 10));   // 11 has not come yet
  EXPECT_FALSE(w.is_replay(11));
  EXPECT_FALSE(w.accept(11, 10));
  EXPECT_EQ(w.highest(), 12u);
  EXPECT_TRUE(w.is_replay(11));
  EXPECT_TRUE(w.is_replay(12));

  ReplayWindow first_late;
  // Indices 0 and 1 were readable but have not come, so the very first index accepted can already
  // be beyond the expected one.
  EXPECT_TRUE(first_late.accept(2, 0));

  ReplayWindow full;
  // Accepts 0 to 4096, one more than fits. The lowest entry, 0, is dropped, the set starts at 1
  // and the floor becomes 1.
  for (std::uint32_t i = 0; i <= ReplayWindow::kCapacity; ++i) full.accept(i, 0);
  EXPECT_EQ(full.seen().size(), ReplayWindow::kCapacity);
  EXPECT_EQ(*full.seen().begin(), 1u);
  EXPECT_EQ(full.floor(), 1u);
  EXPECT_TRUE(full.is_replay(0));

  const std::uint32_t stored[] = {5, 3, 5};
  // Restored from stored parts: repeats collapse and the order does not matter. A missing highest
  // stays missing instead of being taken from the list.
  ReplayWindow restored(stored, std::nullopt, 0);
  EXPECT_EQ(restored.seen(), (std::set<std::uint32_t>{3, 5}));
  EXPECT_FALSE(restored.highest());

  ReplayWindow top;
  top.accept(0xffffffffu, 0);
  // Adding 1 to the highest index would wrap to 0, and 0xfffffffe would then look far ahead of it.
  EXPECT_FALSE(top.accept(0xffffffffu - 1, 0));  // next expected stays at the top
}

TEST(MegolmPickle, PicklesHaveTheFixedFormAndRoundTrip) {
  const std::string out_text = read_data("megolm_outbound.json");
  const std::string in_text = read_data("megolm_inbound.json");
  Json out_json = Json::parse(out_text);
  Json in_json = Json::parse(in_text);
  EXPECT_EQ(keys_of(out_json), (Keys{"ratchet", "signing_key", "config"}));
  EXPECT_EQ(keys_of(out_json["ratchet"]), (Keys{"inner", "counter"}));
  EXPECT_EQ(keys_of(out_json["signing_key"]), (Keys{"Normal"}));
  EXPECT_EQ(keys_of(in_json), (Keys{"initial_ratchet", "signing_key", "signing_key_verified", "config"}));

  auto sender = OutboundGroupSession::from_pickle_json(out_json);
  auto receiver = InboundGroupSession::from_pickle_json(in_json);
  ASSERT_TRUE(sender) << sender.error().message;
  ASSERT_TRUE(receiver) << receiver.error().message;
  // Compared as text, so member order and spacing count, not just equal values.
  EXPECT_EQ(sender->to_pickle_json().dump(), out_text);
  EXPECT_EQ(receiver->to_pickle_json().dump(), in_text);
  EXPECT_EQ(receiver->first_known_index(), 2u);
  EXPECT_TRUE(receiver->signing_key_verified());
  EXPECT_EQ(receiver->session_id(), sender->session_id());

  // Megolm encryption is deterministic: the golden message comes out again.
  Json golden = Json::parse(read_data("megolm_messages.json"));
  EXPECT_EQ(sender->message_index(), golden["index"]);
  // The restored sender stands at the golden index with the same keys, so equal input has to give
  // equal bytes.
  Bytes again = sender->encrypt(bytes_of(std::string(golden["plain"])));
  EXPECT_EQ(again, unhex(golden["hex"]));
  auto opened = receiver->decrypt(again);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->plaintext.as_text(), golden["plain"]);
  // The receiver's first known index is 2, so it had to move three steps forward to open this.
  EXPECT_EQ(opened->message_index, 5u);
  // The stored form keeps only the initial ratchet.
  EXPECT_EQ(receiver->to_pickle_json().dump(), in_text);

  // An inbound pickle may lack its config; an outbound one without it is refused in the next test.
  in_json.erase("config");
  EXPECT_TRUE(InboundGroupSession::from_pickle_json(in_json));
}

TEST(MegolmPickle, DamagedPicklesAreRefused) {
  Json out_json = Json::parse(read_data("megolm_outbound.json"));
  Json in_json = Json::parse(read_data("megolm_inbound.json"));
  std::vector<std::pair<const char*, Json>> outbound, inbound;
  // Takes the document by value, so edits leave out_json and in_json as they were for the next
  // case.
  auto with = [](Json j, const std::function<void(Json&)>& f) {
    f(j);
    return j;
  };
  outbound.push_back({"no ratchet", with(out_json, [](Json& j) { j.erase("ratchet"); })});
  outbound.push_back({"short ratchet", with(out_json, [](Json& j) { j["ratchet"]["inner"].erase(0); })});
  // One past the largest 32-bit counter, which must be refused and not cut down to 0.
  outbound.push_back({"counter over 32 bits", with(out_json, [](Json& j) { j["ratchet"]["counter"] = 1ull << 32; })});
  outbound.push_back({"other key kind", with(out_json, [](Json& j) { j["signing_key"] = {{"Expanded", j["signing_key"]["Normal"]}}; })});
  outbound.push_back({"config V2", with(out_json, [](Json& j) { j["config"]["version"] = "V2"; })});
  outbound.push_back({"no config", with(out_json, [](Json& j) { j.erase("config"); })});
  // The flag has to be a JSON boolean; 1 is not read as true.
  inbound.push_back({"verified as number", with(in_json, [](Json& j) { j["signing_key_verified"] = 1; })});
  inbound.push_back({"key as text", with(in_json, [](Json& j) { j["signing_key"] = "key"; })});
  inbound.push_back({"byte 256", with(in_json, [](Json& j) { j["initial_ratchet"]["inner"][0] = 256; })});
  inbound.push_back({"negative counter", with(in_json, [](Json& j) { j["initial_ratchet"]["counter"] = -1; })});
  inbound.push_back({"config V2", with(in_json, [](Json& j) { j["config"]["version"] = "V2"; })});
  for (const auto& [name, j] : outbound) {
    auto r = OutboundGroupSession::from_pickle_json(j);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, K::BadPickle) << name;
  }
  for (const auto& [name, j] : inbound) {
    auto r = InboundGroupSession::from_pickle_json(j);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, K::BadPickle) << name;
  }
}

}  // namespace
}  // namespace orlind::crypto::megolm
