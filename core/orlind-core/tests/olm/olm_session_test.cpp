// Refusals of the Olm session and account: damaged, replayed and misdirected messages,
// and the limits on what a session keeps for late messages. A refused message never
// changes the session.
#include <gtest/gtest.h>

#include "olm/olm_fixture.h"

namespace orlind::crypto::olm {
namespace {

using namespace orlind::crypto::olm::testing;
using K = OlmError::Kind;

// Each case damages a copy of one good message from b, and a must refuse it with a definite kind
// while its pickled state stays equal to the snapshot. Opening the undamaged message at the end
// shows that no refusal used up its key.
TEST(OlmSession, DamagedNormalMessagesAreRefusedAndChangeNothing) {
  Pair p = Pair::connected();
  OlmMessage good = p.b.encrypt(bytes_of("the real one"));
  ASSERT_EQ(good.type, MessageType::Normal);
  // The pickle holds the session's state as text, so comparing it later reveals even a partly
  // advanced ratchet.
  const std::string before = pickle_text(p.a);

  struct Case {
    const char* name;
    std::function<Bytes(Bytes)> damage;
    K kind;
  };
  // Byte 0 is the version, byte 2 the length of the ratchet key (32), and byte 36 the chain index
  // after the key and its tag. The last 8 bytes are the MAC, so size - 9 is the last ciphertext
  // byte. An index of 1, for example, becomes 3 under ^2: that key can still be derived, but the
  // MAC covers the index and fails. Under ^1 it becomes 0, whose key is already used, so the
  // refusal comes before any MAC check.
  const std::vector<Case> cases = {
      {"mac byte flipped", [](Bytes m) { m.back() ^= 1; return m; }, K::BadMac},
      {"ciphertext byte flipped", [](Bytes m) { m[m.size() - 9] ^= 0x80; return m; }, K::BadMac},
      {"chain index moved ahead", [](Bytes m) { m[36] ^= 2; return m; }, K::BadMac},
      {"chain index moved back", [](Bytes m) { m[36] ^= 1; return m; }, K::MessageKeyMissing},
      {"version 2", [](Bytes m) { m[0] = 2; return m; }, K::BadMessageVersion},
      {"empty", [](Bytes) { return Bytes{}; }, K::BadMessageFormat},
      {"version and mac only",
       [](Bytes m) {
         // Nine bytes in all, version 3 and the 8 MAC bytes: long enough to split, but with no
         // fields between them.
         Bytes out{3};
         out.insert(out.end(), m.end() - 8, m.end());
         return out;
       },
       K::BadMessageFormat},
      {"ratchet key cut", [](Bytes m) { m[2] = 31; return m; }, K::BadMessageFormat},
  };
  for (const auto& c : cases) {
    auto r = p.a.decrypt(MessageType::Normal, c.damage(good.bytes));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_EQ(pickle_text(p.a), before) << c.name;
  }
  // Every truncation is refused without reading past the end.
  for (std::size_t n = 0; n < good.bytes.size(); ++n) {
    // The kind is left open, because it depends on where the cut falls.
    EXPECT_FALSE(p.a.decrypt(MessageType::Normal, Bytes(good.bytes.begin(), good.bytes.begin() + n)));
  }
  EXPECT_EQ(pickle_text(p.a), before);
  auto ok = p.a.decrypt(good);
  ASSERT_TRUE(ok);
  EXPECT_EQ(text_of(*ok), "the real one");
}

TEST(OlmSession, ReplayedMessagesAreRefused) {
  Pair p = Pair::connected();
  auto m1 = p.b.encrypt(bytes_of("one"));
  auto m2 = p.b.encrypt(bytes_of("two"));
  // Out of order: the skipped key opens m1 once.
  ASSERT_TRUE(p.a.decrypt(m2));
  ASSERT_TRUE(p.a.decrypt(m1));
  // m1 was opened with a stored skipped key and m2 with the chain itself. Both ways must drop the
  // key after one use.
  for (const auto* m : {&m1, &m2}) {
    auto again = p.a.decrypt(*m);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, K::MessageKeyMissing);
  }
}

TEST(OlmSession, SkippedKeysAndGapsAreBounded) {
  Pair p = Pair::connected();
  std::vector<OlmMessage> sent;
  // Nothing is delivered yet, so all 50 messages lie on one sending chain of b.
  for (int i = 0; i < 50; ++i) sent.push_back(p.b.encrypt(bytes_of(std::to_string(i))));
  ASSERT_TRUE(p.a.decrypt(sent[49]));
  // 49 keys were skipped; only the newest 40 are kept.
  for (int i = 0; i < 9; ++i) {
    auto r = p.a.decrypt(sent[i]);
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error().kind, K::MessageKeyMissing);
  }
  // 49 skipped less 40 kept makes 9 dropped, so sent[9] to sent[48] still open, each with its own
  // text.
  for (int i = 9; i < 49; ++i) {
    auto r = p.a.decrypt(sent[i]);
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(text_of(*r), std::to_string(i));
  }

  // A message 2000 ahead of the chain opens; one 2001 ahead is refused untouched.
  for (std::uint64_t i = 0; i < kMaxMessageGap; ++i) (void)p.b.encrypt(bytes_of("lost"));
  // The chain of a stands just after sent[49], so exactly kMaxMessageGap keys must be skipped to
  // reach this message. That is the largest gap allowed.
  auto reachable = p.b.encrypt(bytes_of("reachable"));
  ASSERT_TRUE(p.a.decrypt(reachable));
  // Opening "reachable" moved the chain past it, so the count starts again from there, this time
  // with one message too many.
  for (std::uint64_t i = 0; i < kMaxMessageGap + 1; ++i) (void)p.b.encrypt(bytes_of("lost"));
  auto too_far = p.b.encrypt(bytes_of("too far"));
  const std::string before = pickle_text(p.a);
  auto r = p.a.decrypt(too_far);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::MessageGapTooLarge);
  EXPECT_EQ(pickle_text(p.a), before);
}

// A late message can be opened only while its receiving chain is kept. Here one message is held
// back while newer chains push its own out.
TEST(OlmSession, OnlyTheNewestReceivingChainsAreKept) {
  Pair p = Pair::connected();
  auto held = p.b.encrypt(bytes_of("held back"));
  for (int turn = 0; turn < 6; ++turn) {
    // Each round trip makes both sides change their ratchet key, so every reply from b opens a new
    // receiving chain at a.
    ASSERT_TRUE(p.b.decrypt(p.a.encrypt(bytes_of("a"))));
    ASSERT_TRUE(p.a.decrypt(p.b.encrypt(bytes_of("b"))));
  }
  EXPECT_EQ(p.a.receiving_chains().size(), kMaxReceivingChains);
  const std::string before = pickle_text(p.a);
  // Its chain was the oldest and is gone. The refusal must not add a chain for the old ratchet key
  // either, which the pickle check covers.
  EXPECT_FALSE(p.a.decrypt(held));
  EXPECT_EQ(pickle_text(p.a), before);
}

// Two one-time keys of bob give alice two separate sessions. Until bob answers, what they send are
// pre-key messages, which carry the keys that identify their session.
TEST(OlmSession, PreKeyMessagesGoOnlyToTheirSession) {
  Account alice = Account::create();
  Account bob = Account::create();
  bob.generate_one_time_keys(2);
  auto keys = bob.unpublished_one_time_keys();
  auto s1 = alice.create_outbound_session(bob.curve25519_key(), keys[0].key);
  auto s2 = alice.create_outbound_session(bob.curve25519_key(), keys[1].key);
  auto m1 = s1->encrypt(bytes_of("one"));
  auto m2 = s2->encrypt(bytes_of("two"));
  EXPECT_NE(*pre_key_session_id(m1.bytes), *pre_key_session_id(m2.bytes));

  // Creating the session also opens m1, which uses both the message key and the one-time key. The
  // two replays below rely on that.
  auto in1 = bob.create_inbound_session(alice.curve25519_key(), m1.bytes);
  ASSERT_TRUE(in1);
  auto wrong = in1->session.decrypt(m2);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, K::SessionMismatch);

  // The same pre-key message again: the session has used its key, the account its
  // one-time key.
  auto replay_on_session = in1->session.decrypt(m1);
  ASSERT_FALSE(replay_on_session);
  EXPECT_EQ(replay_on_session.error().kind, K::MessageKeyMissing);
  auto replay = bob.create_inbound_session(alice.curve25519_key(), m1.bytes);
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error().kind, K::UnknownOneTimeKey);

  // Claimed by someone else's identity key.
  Account mallory = Account::create();
  // m2 was refused by the wrong session but never opened by the account, so its one-time key is
  // still there. Only the identity key can cause this refusal.
  auto spoofed = bob.create_inbound_session(mallory.curve25519_key(), m2.bytes);
  ASSERT_FALSE(spoofed);
  EXPECT_EQ(spoofed.error().kind, K::IdentityMismatch);
}

// The account may give up a one-time key only once the message has opened. Otherwise a damaged
// copy arriving first would make the real message unreadable.
TEST(OlmSession, TamperedPreKeyMessageKeepsTheOneTimeKey) {
  Account alice = Account::create();
  Account bob = Account::create();
  bob.generate_one_time_keys(1);
  auto s = alice.create_outbound_session(bob.curve25519_key(), bob.unpublished_one_time_keys()[0].key);
  auto m = s->encrypt(bytes_of("x"));
  Bytes tampered = m.bytes;
  tampered.back() ^= 1;  // the inner message's MAC
  auto r = bob.create_inbound_session(alice.curve25519_key(), tampered);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::BadMac);
  EXPECT_EQ(bob.unpublished_one_time_keys().size(), 1u);
  // Any prefix that used up the key would make the complete message fail after the loop.
  for (std::size_t n = 0; n < m.bytes.size(); ++n) {
    EXPECT_FALSE(bob.create_inbound_session(alice.curve25519_key(),
                                            Bytes(m.bytes.begin(), m.bytes.begin() + n)));
  }
  EXPECT_TRUE(bob.create_inbound_session(alice.curve25519_key(), m.bytes));
  EXPECT_TRUE(bob.unpublished_one_time_keys().empty());
}

TEST(OlmSession, LowOrderKeysAreRefused) {
  Account alice = Account::create();
  Account bob = Account::create();
  Curve25519PublicKey zero{};
  auto r = alice.create_outbound_session(bob.curve25519_key(), zero);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::BadKey);
  // The first call has the bad key as one-time key, this one as identity key. Both positions need
  // the check.
  EXPECT_FALSE(alice.create_outbound_session(zero, bob.curve25519_key()));

  // A pre-key message whose ratchet key is of low order would leave a session that can
  // never answer: it is refused, and the one-time key stays.
  bob.generate_one_time_keys(1);
  auto s = alice.create_outbound_session(bob.curve25519_key(), bob.unpublished_one_time_keys()[0].key);
  auto pre = *PreKeyMessage::decode(s->encrypt(bytes_of("x")).bytes);
  auto inner = *NormalMessage::decode(pre.message);
  // Only the ratchet key is replaced. The index, ciphertext and MAC are the originals, and the MAC
  // no longer fits, so BadKey rather than BadMac shows that the key is checked first.
  pre.message = NormalMessage::encode_unauthenticated(zero, inner.chain_index, inner.ciphertext);
  pre.message.insert(pre.message.end(), inner.mac.begin(), inner.mac.end());
  auto refused = bob.create_inbound_session(alice.curve25519_key(), pre.encode());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, K::BadKey);
  EXPECT_EQ(bob.unpublished_one_time_keys().size(), 1u);
}

TEST(OlmAccount, OneTimeAndFallbackKeysFollowTheirMarks) {
  Account a = Account::create();
  a.generate_one_time_keys(3);
  auto keys = a.unpublished_one_time_keys();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_LT(keys[0].key_id, keys[1].key_id);
  // The identifier is written as four big-endian bytes in unpadded base64: 1 is 00 00 00 01, which
  // gives AAAAAQ.
  EXPECT_EQ((OneTimeKey{1, {}, false}.key_id_text()), "AAAAAQ");
  a.mark_keys_as_published();
  EXPECT_TRUE(a.unpublished_one_time_keys().empty());
  // Publishing only marks the keys. The account keeps them, since it needs the private halves when
  // a pre-key message arrives.
  EXPECT_EQ(a.one_time_keys().size(), 3u);

  auto f1 = a.generate_fallback_key();
  EXPECT_TRUE(f1.fallback);
  EXPECT_GT(f1.key_id, keys[2].key_id);  // the next identifier
  EXPECT_EQ(a.unpublished_fallback_key(), f1);
  a.mark_keys_as_published();
  EXPECT_FALSE(a.unpublished_fallback_key());
  auto f2 = a.generate_fallback_key();
  EXPECT_EQ(f2.key_id, f1.key_id + 1);
  EXPECT_EQ(a.fallback_key(), f2);
  // The second fallback key left the first one in place for late messages. The first call drops
  // it, and the second finds nothing to drop.
  EXPECT_TRUE(a.forget_old_fallback_key());
  EXPECT_FALSE(a.forget_old_fallback_key());

  // Three keys are already held and five more than the limit are asked for, yet the total stops at
  // the limit.
  a.generate_one_time_keys(Account::kMaxOneTimeKeys + 5);
  EXPECT_EQ(a.one_time_keys().size(), Account::kMaxOneTimeKeys);
}

}  // namespace
}  // namespace orlind::crypto::olm
