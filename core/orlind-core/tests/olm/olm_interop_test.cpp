// Our Olm sessions against libolm's, in both directions, over long exchanges.
#include <gtest/gtest.h>

#include <random>

#include "crypto/olm/account.h"
#include "olm/libolm_peer.h"
#include "test_support/bytes.h"

namespace orlind::crypto::olm {
namespace {

namespace lo = orlind::test::libolm;
using Bytes = std::vector<std::uint8_t>;

// Curve25519 keys are 32 bytes. The copy runs over the whole input, so b must not be longer than
// that.
Curve25519PublicKey key_of(const Bytes& b) {
  Curve25519PublicKey k;
  std::copy(b.begin(), b.end(), k.bytes.begin());
  return k;
}

using test_support::bytes_of;
std::string text_of(const SecretBytes& s) { return std::string(s.as_text()); }

// The plaintext travels with its message, so that after shuffling each one is still checked
// against its own text.
struct Sent {
  // 1 is a pre-key message and 2 a normal one, on both sides: the number is cast to and from
  // MessageType unchanged.
  std::uint32_t type;
  Bytes bytes;
  std::string plain;
};

// Sends bursts both ways, shuffling each burst so that messages arrive out of order,
// and turns the ratchet every time the direction changes.
void long_exchange(Session& ours, lo::Session& theirs, int rounds, std::uint32_t seed) {
  // A fixed seed makes a failing exchange repeatable.
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    // One to six messages, the same number in each direction.
    const int burst = 1 + static_cast<int>(rng() % 6);
    std::vector<Sent> to_them, to_us;
    for (int i = 0; i < burst; ++i) {
      std::string p = "ours " + std::to_string(round) + "/" + std::to_string(i);
      auto m = ours.encrypt(bytes_of(p));
      to_them.push_back({static_cast<std::uint32_t>(m.type), m.bytes, p});
    }
    // The whole burst is encrypted before it is shuffled. If three messages arrive as 2, 0, 1, the
    // receiver has to keep the keys of 0 and 1 when it opens 2.
    std::shuffle(to_them.begin(), to_them.end(), rng);
    for (auto& s : to_them) {
      auto got = theirs.decrypt(s.type, s.bytes);
      // ASSERT leaves just this function, so the calling test goes on to its next statement.
      ASSERT_TRUE(got) << "libolm refused our message in round " << round;
      EXPECT_EQ(*got, s.plain);
    }
    for (int i = 0; i < burst; ++i) {
      std::string p = "theirs " + std::to_string(round) + "/" + std::to_string(i);
      auto [type, bytes] = theirs.encrypt(p);
      to_us.push_back({type, bytes, p});
    }
    std::shuffle(to_us.begin(), to_us.end(), rng);
    for (auto& s : to_us) {
      auto got = ours.decrypt(static_cast<MessageType>(s.type), s.bytes);
      ASSERT_TRUE(got) << got.error().message << " in round " << round;
      EXPECT_EQ(text_of(*got), s.plain);
    }
  }
}

TEST(OlmInterop, OurOutboundSessionTalksToLibolm) {
  lo::Account bob;
  auto otks = bob.one_time_keys(3);
  Account alice = Account::create();
  auto session = alice.create_outbound_session(key_of(bob.curve25519()), key_of(otks.begin()->second));
  ASSERT_TRUE(session);

  // Pre-key messages until the first reply, all for one session on libolm's side.
  auto first = session->encrypt(bytes_of("hello"));
  auto second = session->encrypt(bytes_of("again"));
  ASSERT_EQ(first.type, MessageType::PreKey);
  ASSERT_EQ(second.type, MessageType::PreKey);
  auto theirs = lo::Session::inbound(bob, Bytes(alice.curve25519_key().bytes.begin(),
                                                alice.curve25519_key().bytes.end()),
                                     first.bytes);
  ASSERT_NE(theirs, nullptr);
  // Both sides derive the id on their own, so equal ids mean that they agree on the keys that went
  // in.
  EXPECT_EQ(theirs->id(), session->session_id());
  // The id can be read from the message itself, without a session or a decryption.
  EXPECT_EQ(*pre_key_session_id(first.bytes), theirs->id());
  // This is how the receiver knows that the second pre-key message belongs to the session it has,
  // and that no new one is needed.
  EXPECT_TRUE(theirs->matches(second.bytes));
  // Creating libolm's inbound session opens nothing, so the first message is passed again. Our
  // create_inbound_session returns the plaintext along with the session.
  EXPECT_EQ(theirs->decrypt(1, first.bytes), "hello");
  EXPECT_EQ(theirs->decrypt(1, second.bytes), "again");

  auto [type, reply] = theirs->encrypt("hi alice");
  EXPECT_EQ(type, 2u);
  auto got = session->decrypt(MessageType::Normal, reply);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(text_of(*got), "hi alice");
  // The decrypted reply proves that the other side has the session, so pre-key messages are no
  // longer sent.
  EXPECT_EQ(session->encrypt(bytes_of("now normal")).type, MessageType::Normal);

  long_exchange(*session, *theirs, 60, 7);
}

TEST(OlmInterop, LibolmOutboundSessionTalksToUs) {
  Account bob = Account::create();
  bob.generate_one_time_keys(2);
  // The second of two keys, so the account has to look up the right one and cannot just take the
  // first.
  auto otk = bob.unpublished_one_time_keys().at(1);
  lo::Account alice;
  Bytes bob_identity(bob.curve25519_key().bytes.begin(), bob.curve25519_key().bytes.end());
  auto theirs = lo::Session::outbound(alice, bob_identity, Bytes(otk.key.bytes.begin(), otk.key.bytes.end()));

  auto [t1, m1] = theirs->encrypt("first");
  auto [t2, m2] = theirs->encrypt("second");
  ASSERT_EQ(t1, 1u);
  auto inbound = bob.create_inbound_session(key_of(alice.curve25519()), m1);
  ASSERT_TRUE(inbound) << inbound.error().message;
  EXPECT_EQ(text_of(inbound->plaintext), "first");
  EXPECT_EQ(inbound->session.session_id(), theirs->id());
  EXPECT_EQ(*pre_key_session_id(m2), theirs->id());

  // The one-time key is gone once used; the other one stays.
  auto left = bob.unpublished_one_time_keys();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].key, otk.key);

  // Refers into inbound, which must outlive the exchange below.
  Session& ours = inbound->session;
  // The one-time key has already been removed, so this pre-key message opens through the session
  // made from the first one.
  auto again = ours.decrypt(MessageType::PreKey, m2);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(text_of(*again), "second");
  // We have received but not yet replied. That is enough for our side to send normal messages.
  EXPECT_EQ(ours.encrypt(bytes_of("x")).type, MessageType::Normal);

  // libolm's ratchet has not turned yet: the first message back is on a fresh chain.
  long_exchange(ours, *theirs, 60, 11);
}

TEST(OlmInterop, LibolmSessionFromOurFallbackKey) {
  Account bob = Account::create();
  auto fallback = bob.generate_fallback_key();
  lo::Account alice;
  Bytes bob_identity(bob.curve25519_key().bytes.begin(), bob.curve25519_key().bytes.end());
  auto theirs = lo::Session::outbound(alice, bob_identity,
                                      Bytes(fallback.key.bytes.begin(), fallback.key.bytes.end()));
  auto [t, m] = theirs->encrypt("via fallback");
  auto inbound = bob.create_inbound_session(key_of(alice.curve25519()), m);
  ASSERT_TRUE(inbound) << inbound.error().message;
  EXPECT_EQ(text_of(inbound->plaintext), "via fallback");
  // A fallback key is not used up; after a rotation the previous one still opens.
  ASSERT_TRUE(bob.fallback_key());
  // The rotation keeps the first key as the previous one, so a sender who fetched it earlier can
  // still reach us.
  bob.generate_fallback_key();
  lo::Account carol;
  auto late = lo::Session::outbound(carol, bob_identity,
                                    Bytes(fallback.key.bytes.begin(), fallback.key.bytes.end()));
  auto [t2, m2] = late->encrypt("late");
  EXPECT_TRUE(bob.create_inbound_session(key_of(carol.curve25519()), m2));
  // Returns true because there was a previous key to forget. From here on the first key opens
  // nothing new.
  EXPECT_TRUE(bob.forget_old_fallback_key());
  lo::Account dave;
  auto later = lo::Session::outbound(dave, bob_identity,
                                     Bytes(fallback.key.bytes.begin(), fallback.key.bytes.end()));
  auto [t3, m3] = later->encrypt("too late");
  auto refused = bob.create_inbound_session(key_of(dave.curve25519()), m3);
  ASSERT_FALSE(refused);
  // A forgotten fallback key is reported with the same kind as an unknown one-time key.
  EXPECT_EQ(refused.error().kind, OlmError::Kind::UnknownOneTimeKey);
}

TEST(OlmInterop, LibolmVerifiesOurAccountSignatures) {
  Account a = Account::create();
  std::string msg = "device keys";
  auto sig = a.sign(bytes_of(msg));
  // libolm builds the utility inside memory that the caller provides, so this buffer has to
  // outlive u.
  std::vector<std::uint8_t> util_mem(olm_utility_size());
  OlmUtility* u = olm_utility(util_mem.data());
  std::string key = a.ed25519_key().to_base64();
  std::string sig64 = lo::b64(Bytes(sig.begin(), sig.end()));
  // libolm reports failure by returning olm_error(), so any other value means that the signature
  // verified.
  EXPECT_NE(olm_ed25519_verify(u, key.data(), key.size(), msg.data(), msg.size(), sig64.data(),
                               sig64.size()),
            olm_error());
  olm_clear_utility(u);
}

}  // namespace
}  // namespace orlind::crypto::olm
