// Sealing and opening envelopes between two devices.
#include <gtest/gtest.h>

#include "account/diagnostics.h"
#include "account/envelope.h"
#include "chat.pb.h"
#include "keys.pb.h"
#include "linking.pb.h"
#include "proto/codec.h"

namespace orlind::account {
namespace {

using crypto::bytes_of;

// The length is passed along because a raw key may contain a zero byte, which would end a plain C
// string early.
std::string key_text(const std::array<std::uint8_t, 32>& k) {
  return {reinterpret_cast<const char*>(k.data()), k.size()};
}

// The text goes into the message and into the fallback text, so a test can compare fallback_text()
// alone to see that the right content arrived.
v1::Content text_content(const std::string& text) {
  v1::Content c;
  c.set_version(1);
  c.set_fallback_text(text);
  c.mutable_chat_message()->mutable_text()->set_text(text);
  return c;
}

// Alice's device sends to Bob's; Bob's side opens.
struct Pair : ::testing::Test {
  // Members are initialised in the order they are declared. The identities and the outbound
  // session below are built from these two devices, so the devices have to stay above them.
  DeviceCrypto alice = DeviceCrypto::create("@alice", 1);
  DeviceCrypto bob = DeviceCrypto::create("@bob", 2);
  DeviceIdentity alice_id = diagnostics::identity(alice);
  DeviceIdentity bob_id = diagnostics::identity(bob);
  // Alice's session is made from Bob's signed keys. Bob keeps the private half of the one-time
  // key, which inbound() needs later to answer the first envelope.
  crypto::olm::Session outbound = [&] {
    v1::DeviceBundle b;
    *b.mutable_device_keys() = bob.device_keys();
    *b.mutable_one_time_key() = bob.one_time_keys_for_upload(1).front();
    return std::move(*alice.create_outbound_session(b));
  }();
  proto::EnvelopeId id{1, 2, 3};

  std::string alice_ed = key_text(alice_id.ed25519->bytes);
  std::string bob_ed = key_text(bob_id.ed25519->bytes);

  // Both parties are described from Bob's side: whom he expects as the sender, and who he is
  // himself.
  envelope::Party sender() const { return {"@alice", 1, alice_ed}; }
  envelope::Party self() const { return {"@bob", 2, bob_ed}; }

  // Uses the one shared outbound session, so each call moves it forward and the order of calls in
  // a test matters. EXPECT is used because an ASSERT returns without a value and does not compile
  // in a function that has to return one.
  v1::Envelope seal(const v1::Content& c) {
    auto e = envelope::seal(outbound, alice_id, bob_id, id, c);
    EXPECT_TRUE(e) << e.error().message();
    return *e;
  }

  // Bob's inbound session from a pre-key envelope, and the plaintext it gave.
  crypto::olm::Account::Inbound inbound(const v1::Envelope& e) {
    // Making the session also decrypts the first message, so the plaintext comes back with it and
    // must not be decrypted a second time.
    auto in = bob.olm_account().create_inbound_session(alice.curve25519_key(),
                                                       bytes_of(e.ciphertext()));
    EXPECT_TRUE(in);
    return std::move(*in);
  }
};

TEST_F(Pair, RoundTripFirstAsPreKeyThenInTheSession) {
  const v1::Content content = text_content("hello bob");
  const v1::Envelope e = seal(content);
  // Alice has had no answer yet, so her message still carries what Bob needs to build his side of
  // the session.
  EXPECT_EQ(e.kind(), v1::OlmPrekey);
  EXPECT_EQ(e.envelope_id(), std::string(reinterpret_cast<const char*>(id.data()), 16));
  EXPECT_EQ(e.sender().user_id(), "@alice");
  EXPECT_EQ(e.sender().device_id(), 1u);
  EXPECT_EQ(e.recipient().user_id(), "@bob");
  EXPECT_EQ(e.recipient().device_id(), 2u);
  // This is the curve25519 key used for the session, not the ed25519 key that the parties are
  // compared by.
  EXPECT_EQ(e.sender_identity_key(), key_text(alice.curve25519_key().bytes));

  auto in = inbound(e);
  // This form of open takes plaintext that is already decrypted and checks it against the envelope
  // and the two parties. The form used for the reply below takes the session and decrypts first.
  auto opened = envelope::open(e, in.plaintext.view(), sender(), self());
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->SerializeAsString(), content.SerializeAsString());
  // The plaintext is padded to whole blocks.
  EXPECT_EQ(in.plaintext.size() % envelope::kPaddingBlock, 0u) << in.plaintext.size();

  // Bob answers; Alice's session then opens normal messages.
  auto reply = envelope::seal(in.session, bob_id, alice_id, id, text_content("hi alice"));
  ASSERT_TRUE(reply);
  // Bob's session came from a received message, so he can answer with a normal message at once.
  EXPECT_EQ(reply->kind(), v1::Olm);
  // The own identity comes first and the other side second, as in seal. For this call Alice is the
  // one opening.
  auto back = envelope::open(outbound, *reply, alice_id, bob_id);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->fallback_text(), "hi alice");
}

TEST_F(Pair, OpenRefusesWrongRecipientAndSender) {
  const v1::Envelope e = seal(text_content("x"));
  // Decrypted once and reused for all rows. Nothing below touches a session, so the refusals come
  // from comparing names and keys alone.
  const crypto::SecretBytes plaintext = inbound(e).plaintext;
  // Has the length of a real key, so a row using it fails on the comparison and not on the size.
  const std::string other_key(32, 'k');
  using K = EnvelopeError::Kind;
  struct Case {
    const char* name;
    v1::Envelope envelope;
    envelope::Party sender, self;
    K kind;
  };
  v1::Envelope no_sender = e;
  no_sender.clear_sender();
  v1::Envelope other_sender = e;
  // Only the header is changed. The plaintext inside still says device 1.
  other_sender.mutable_sender()->set_device_id(5);
  // In the first three rows the sender is right and something about Bob differs, so the kind must
  // be NotAddressedToUs. In the row with the envelope of another sender, header and expected party
  // agree on device 5, and device 1 in the plaintext is what gives it away. This shows that the
  // header alone is not believed.
  const std::vector<Case> cases = {
      {"another device of the user", e, sender(), {"@bob", 3, self().ed25519}, K::NotAddressedToUs},
      {"another user", e, sender(), {"@bobby", 2, self().ed25519}, K::NotAddressedToUs},
      {"another key of this device", e, sender(), {"@bob", 2, other_key}, K::NotAddressedToUs},
      {"sender key not the pinned one", e, {"@alice", 1, other_key}, self(), K::SenderMismatch},
      {"another sender expected", e, {"@alice", 4, sender().ed25519}, self(), K::SenderMismatch},
      {"envelope of another sender", other_sender, {"@alice", 5, sender().ed25519}, self(),
       K::SenderMismatch},
      {"envelope without sender", no_sender, sender(), self(), K::SenderMismatch},
  };
  for (const Case& c : cases) {
    auto r = envelope::open(c.envelope, plaintext.view(), c.sender, c.self);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
  }
  EXPECT_EQ(EnvelopeError::make(K::SenderMismatch).message(),
            "sender in plaintext does not match the envelope or its pinned key");
  EXPECT_EQ(EnvelopeError::make(K::NotAddressedToUs).message(),
            "message was not addressed to this device");
}

TEST_F(Pair, TamperedCiphertextDoesNotOpenAndLeavesTheSession) {
  v1::Envelope first = seal(text_content("one"));
  auto in = inbound(first);
  auto reply = envelope::seal(in.session, bob_id, alice_id, id, text_content("two"));
  ASSERT_TRUE(reply);

  // One bit is flipped near the front, in the middle and in the last byte, so damage is noticed
  // wherever it falls in the message.
  for (std::size_t at : {std::size_t{1}, reply->ciphertext().size() / 2, reply->ciphertext().size() - 1}) {
    v1::Envelope bad = *reply;
    (*bad.mutable_ciphertext())[at] ^= 0x01;
    auto r = envelope::open(outbound, bad, alice_id, bob_id);
    ASSERT_FALSE(r) << at;
    EXPECT_EQ(r.error().kind, EnvelopeError::Kind::Decryption) << at;
  }
  // A tampered pre-key message makes no inbound session.
  v1::Envelope bad_first = seal(text_content("three"));
  (*bad_first.mutable_ciphertext())[bad_first.ciphertext().size() - 3] ^= 0x01;
  EXPECT_FALSE(bob.olm_account().create_inbound_session(alice.curve25519_key(),
                                                        bytes_of(bad_first.ciphertext())));

  // The same session opens the untouched reply after three failures. A failed attempt must not use
  // up the message key or move the session, or one damaged copy would make the real message
  // unreadable.
  auto good = envelope::open(outbound, *reply, alice_id, bob_id);
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->fallback_text(), "two");
}

TEST_F(Pair, SessionOpenChecksKindAndIdentityKey) {
  v1::Envelope first = seal(text_content("one"));
  auto in = inbound(first);
  auto reply = envelope::seal(in.session, bob_id, alice_id, id, text_content("two"));
  ASSERT_TRUE(reply);
  using K = EnvelopeError::Kind;
  struct Case {
    const char* name;
    std::function<void(v1::Envelope&)> change;
    K kind;
  };
  // The ciphertext is intact in each row, so the header fields alone decide. An identity key of
  // the wrong length is MalformedKey, while one of the right length with a flipped bit is
  // SenderMismatch. The value 9 is stored through a cast to show that numbers without a name are
  // refused like the unspecified kind.
  const std::vector<Case> cases = {
      {"unspecified kind", [](v1::Envelope& e) { e.set_kind(v1::EnvelopeKindUnspecified); }, K::UnknownKind},
      {"welcome kind", [](v1::Envelope& e) { e.set_kind(v1::MlsWelcome); }, K::UnknownKind},
      {"kind out of range", [](v1::Envelope& e) { e.set_kind(static_cast<v1::EnvelopeKind>(9)); }, K::UnknownKind},
      {"short identity key", [](v1::Envelope& e) { e.mutable_sender_identity_key()->pop_back(); }, K::MalformedKey},
      {"another identity key", [](v1::Envelope& e) { (*e.mutable_sender_identity_key())[0] ^= 1; }, K::SenderMismatch},
  };
  for (const Case& c : cases) {
    v1::Envelope e = *reply;
    c.change(e);
    auto r = envelope::open(outbound, e, alice_id, bob_id);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
  }
  // An Olm message key works once. That the reply still opens shows that none of the refusals
  // above spent it.
  ASSERT_TRUE(envelope::open(outbound, *reply, alice_id, bob_id));
}

TEST_F(Pair, SealNeedsTheSendersSigningKey) {
  DeviceIdentity anonymous = alice_id;
  // The signing key is optional in an identity. Sealing needs the sender's own, so its absence is
  // reported before an envelope is made.
  anonymous.ed25519.reset();
  auto r = envelope::seal(outbound, anonymous, bob_id, id, text_content("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "malformed key: ed25519");
}

TEST(EnvelopeOpen, HostilePlaintextsAreRefused) {
  // No session takes part here: plaintext bytes go straight to open. The header needs only the
  // sender, since this form compares nothing but sender and recipient.
  v1::Envelope e;
  e.mutable_sender()->set_user_id("@a");
  e.mutable_sender()->set_device_id(1);
  const std::string key(32, 'a');
  const std::string own(32, 'b');
  const envelope::Party sender{"@a", 1, key};
  const envelope::Party self{"@b", 2, own};

  // Names, devices and keys all agree with the two parties below and above, so the lack of content
  // is the one reason to refuse it.
  v1::SealedPlaintext no_content;
  no_content.set_sender_user_id("@a");
  no_content.set_sender_device_id(1);
  no_content.set_sender_ed25519(key);
  no_content.set_recipient_user_id("@b");
  no_content.set_recipient_device_id(2);
  no_content.set_recipient_ed25519(own);
  v1::SealedPlaintext with_content = no_content;
  *with_content.mutable_content() = text_content("fine");

  // The lengths are given explicitly because a string built from a literal would stop at a zero
  // byte, as in the row for the wrong wire type. In the cut content, 0x3a is field 7 with a
  // length, 2 bytes are promised and one follows. The long varint has ten bytes that ask for
  // another, while protobuf allows ten in total.
  const std::vector<std::string> bad = {
      std::string("\x0a\xff", 2),               // length past the end
      std::string("\x3a\x02\x08", 3),           // content cut short
      std::string("\x0a\x02\xc3\x28", 4),       // sender id not UTF-8
      std::string("\x10\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12),  // varint too long
      std::string("\x12\x00", 2),               // wrong wire type for a number field
      proto::encode(no_content),
  };
  for (const std::string& b : bad) {
    auto r = envelope::open(e, bytes_of(b), sender, self);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EnvelopeError::Kind::DecodePlaintext);
    // Only the start of the text is fixed; the detail after it depends on what failed to decode.
    EXPECT_TRUE(r.error().message().starts_with("cannot decode plaintext: "));
  }
  const std::string good = proto::encode(with_content);
  // The counterpart to the loop: with the same envelope and parties, well-formed bytes open, so
  // the rows above failed because of their bytes.
  ASSERT_TRUE(envelope::open(e, bytes_of(good), sender, self));

  // An empty recipient key is the sender not knowing it; any other key must be ours.
  v1::SealedPlaintext unkeyed = with_content;
  unkeyed.clear_recipient_ed25519();
  // The recipient's user and device still match here; only the key comparison is skipped.
  EXPECT_TRUE(envelope::open(e, bytes_of(proto::encode(unkeyed)), sender, self));
}

TEST(EnvelopeRawContent, TheContentFieldAsSent) {
  v1::SealedPlaintext p;
  p.set_sender_user_id("@a");
  *p.mutable_content() = text_content("raw");
  // Padding stands beside the content in the same message, so the raw content must come back
  // without these 40 bytes.
  p.set_padding(std::string(40, '\0'));
  const std::string bytes = proto::encode(p);
  auto raw = envelope::raw_content(bytes_of(bytes));
  ASSERT_TRUE(raw);
  // The result is the value of the field alone, without its tag and length.
  EXPECT_EQ(*raw, proto::encode(p.content()));

  p.clear_content();
  EXPECT_FALSE(envelope::raw_content(bytes_of(proto::encode(p))));
  // Five bytes are announced and one is there, so the field is refused and not returned short.
  EXPECT_FALSE(envelope::raw_content(bytes_of(std::string("\x3a\x05\x08", 3))));

  // A repeated content field merges: its raw form parses as the merged message.
  v1::Content a, b;
  a.set_version(1);
  b.set_fallback_text("b");
  // Built by hand, because the generated class writes the field once. Each length is a single
  // byte, which holds only while an encoding stays below 128 bytes. Joining the two values gives
  // one message with both fields, which is how protobuf reads a repeated single message.
  const std::string twice = "\x3a" + std::string(1, static_cast<char>(proto::encode(a).size())) +
                            proto::encode(a) + "\x3a" +
                            std::string(1, static_cast<char>(proto::encode(b).size())) + proto::encode(b);
  auto merged = envelope::raw_content(bytes_of(twice));
  ASSERT_TRUE(merged);
  auto decoded = proto::decode<v1::Content>(*merged);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->version(), 1u);
  EXPECT_EQ(decoded->fallback_text(), "b");
}

TEST(EnvelopeError, DisplayTexts) {
  using K = EnvelopeError::Kind;
  const std::vector<std::pair<EnvelopeError, std::string>> cases = {
      {EnvelopeError::make(K::MalformedKey, "curve25519"), "malformed key: curve25519"},
      {EnvelopeError::make(K::SignatureFailed, "one-time key"), "signature check failed for one-time key"},
      {EnvelopeError::make(K::NoOneTimeKey), "device bundle has no one-time or fallback key"},
      {EnvelopeError::make(K::SessionCreation, "bad key"), "session creation failed: bad key"},
      {EnvelopeError::make(K::Decryption, "bad mac"), "decryption failed: bad mac"},
      {EnvelopeError::make(K::Encryption, "x"), "encryption failed: x"},
      {EnvelopeError::make(K::DecodePlaintext, "y"), "cannot decode plaintext: y"},
      {EnvelopeError::make(K::UnknownKind), "unknown envelope kind"},
  };
  // Kinds that carry a detail put it at the end of a fixed text; the others ignore it and need no
  // second argument.
  for (const auto& [e, text] : cases) EXPECT_EQ(e.message(), text);
}

}  // namespace
}  // namespace orlind::account
