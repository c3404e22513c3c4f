/*
 * Announces Megolm sender sessions and checks that a receiver can build an inbound session from
 * the announcement, or refuses it. announce signs the exported session key either as a device or
 * as a channel, whose authoring device is named only inside a seal for admins.
 * inbound_from_announcement checks this and returns the session that decrypt works on. The export
 * starts at the sender's current index, so the order of encrypt and announce decides which
 * messages a receiver can read.
 */
#include "messenger/pipelines/groups/sender_sessions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "crypto/ed25519.h"
#include "group_keys.pb.h"
#include "proto/codec.h"

namespace orlind::messenger::group_keys {
namespace {

namespace megolm = crypto::megolm;

struct Key {
  crypto::Ed25519KeyPair pair = crypto::Ed25519KeyPair::generate();
  std::string pub() const { return {pair.public_key().begin(), pair.public_key().end()}; }
  // The returned function points back to this Key, which must stay in place as long as the signer
  // is used.
  DeviceSigner signer() const {
    return [this](crypto::ByteView m) { return pair.sign(m); };
  }
};

// The session is at epoch 4, and its group id matches the one in the fixture's certificates.
megolm::OutboundSenderSession new_session() {
  megolm::OutboundSenderSession s{megolm::OutboundGroupSession::create(), {}, 4, 1000};
  s.group_id.fill('G');
  return s;
}

std::string text(const std::vector<std::uint8_t>& v) {
  return {v.begin(), v.end()};
}

struct Fixture {
  Key device, csk, admin;
  const std::string admin_key = std::string(32, 'a');
  DeviceAnnouncer as_device() const { return {"alice", 7, device.pub(), device.signer()}; }
  // The channel key signs the announcement, and the admin device goes along as the author to be
  // sealed under admin_key.
  ChannelAnnouncer as_channel() const {
    return {csk.signer(), {"admin", 2, admin.pub(), admin.signer()}, admin_key};
  }
  // The unset start leaves a range of epochs 0 to 9, which takes in the session's epoch 4. The
  // default user is the one that as_device announces.
  v1::GroupCert cert(std::string user = "alice") const {
    v1::GroupCert c;
    c.set_group_id(std::string(16, 'G'));
    c.set_user_id(std::move(user));
    c.set_epoch_to(9);
    c.set_state_version(1);
    c.set_issuer_ed25519(admin.pub());
    c.set_signature(std::string(64, 's'));
    return c;
  }
};

TEST(SenderSessions, DeviceAnnouncementOpensPostsFromItsIndex) {
  Fixture f;
  auto out = new_session();
  // Uses up index 0, so the key exported by announce starts at index 1 and cannot open this
  // message.
  const auto early = out.session.encrypt(crypto::bytes_of("before"));
  const auto cert = f.cert();
  const auto a = announce(out, f.as_device(), &cert, 3);
  EXPECT_EQ(a.session_id(), a.megolm_signing_key());
  // A Megolm session key holds 1 version byte, a 4-byte index, 128 bytes of ratchet, the 32-byte
  // signing key and a 64-byte signature, 229 in all. The signing key starts at 133 and doubles as
  // the session id.
  EXPECT_EQ(a.session_key().size(), 229u);
  EXPECT_EQ(a.session_key().substr(1 + 4 + 128, 32), a.session_id());
  EXPECT_EQ(a.session_key().substr(1, 4), std::string("\0\0\0\x01", 4));  // index 1

  auto in = inbound_from_announcement(a, std::nullopt);
  ASSERT_TRUE(in) << in.error().display();
  const auto& sender = std::get<megolm::DeviceSender>(in->sender);
  EXPECT_EQ(sender.user_id, "alice");
  EXPECT_EQ(sender.device_id, 7u);
  ASSERT_TRUE(sender.cert);
  EXPECT_EQ(text(*sender.cert), proto::encode(cert));
  EXPECT_EQ(in->epoch, 4u);

  const auto m1 = out.session.encrypt(crypto::bytes_of("one"));
  // Encrypted only to take up index 2, which leaves a gap before "three".
  out.session.encrypt(crypto::bytes_of("two"));
  const auto m3 = out.session.encrypt(crypto::bytes_of("three"));
  auto d3 = decrypt(*in, text(m3));
  ASSERT_TRUE(d3);
  EXPECT_EQ(d3->plaintext.as_text(), "three");
  EXPECT_TRUE(d3->beyond_next);  // index 3 while 1 was next
  // Reading index 3 first does not lose index 1. A second try at it is a replay, while index 0
  // lies before the exported ratchet, which cannot be wound back.
  auto d1 = decrypt(*in, text(m1));
  ASSERT_TRUE(d1);
  EXPECT_FALSE(d1->beyond_next);
  EXPECT_EQ(decrypt(*in, text(m1)).error().kind, GroupKeyError::Kind::Replay);
  EXPECT_EQ(decrypt(*in, text(early)).error().kind, GroupKeyError::Kind::Megolm);
  EXPECT_EQ(decrypt(*in, "").error(), malformed("megolm message"));
  EXPECT_EQ(decrypt(*in, std::string(73, '\x03')).error(), malformed("megolm message"));
}

TEST(SenderSessions, ChannelAnnouncement) {
  Fixture f;
  auto out = new_session();
  const auto a = announce(out, f.as_channel(), nullptr, 5);
  EXPECT_TRUE(a.sender_user_id().empty());
  EXPECT_EQ(a.sender_device_id(), 0u);
  EXPECT_TRUE(a.device_ed25519().empty() && a.device_signature().empty() && !a.has_cert());
  // The inner brackets count the sealed record, 117 bytes that begin with the author's user id
  // behind a 4-byte length.
  EXPECT_EQ(a.admin_seal().size(), 1u + 24 + (4 + 5 + 4 + 4 + 32 + 4 + 64) + 16);
  auto in = inbound_from_announcement(a, f.csk.pub());
  ASSERT_TRUE(in) << in.error().display();
  EXPECT_EQ(text({std::get<megolm::ChannelSender>(in->sender).csk.begin(),
                  std::get<megolm::ChannelSender>(in->sender).csk.end()}),
            f.csk.pub());
  EXPECT_EQ(inbound_from_announcement(a, std::nullopt).error().kind,
            GroupKeyError::Kind::AnnouncementBadSignature);
  EXPECT_EQ(inbound_from_announcement(a, f.admin.pub()).error().kind,
            GroupKeyError::Kind::AnnouncementBadSignature);

  // The seal opens for an admin key holder and names the authoring device.
  std::string info = "csk-author" + std::string(16, 'G');
  // The group id and epoch go into the derivation, so a seal from another group or epoch needs a
  // different key.
  put_u64(info, 4);
  const auto key = hkdf32("orlind/k-admin/v1", f.admin_key, info);
  // The hash of this binding must match for the box to open, so its fields repeat the
  // announcement: epoch 4, state version 5 and empty sender fields. The session id stands in both
  // places because it equals the signing key.
  Binding channel{1, std::string(16, 'G'), 4, a.session_id(), a.session_id(), {}, 0, {}, {}, 5};
  const auto h = crypto::sha256(crypto::bytes_of(channel.bytes()));
  auto record = open_box(text_of(key), std::string(h.begin(), h.end()), a.admin_seal());
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->as_text().substr(4, 5), "admin");
}

TEST(SenderSessions, AnnouncementChecks) {
  Fixture f;
  auto out = new_session();
  const auto device = announce(out, f.as_device(), nullptr, 3);
  const auto channel = announce(out, f.as_channel(), nullptr, 3);
  using K = GroupKeyError::Kind;
  const std::string bad = GroupKeyError{K::AnnouncementBadSignature, {}}.display();
  struct Case {
    const char* what;
    bool is_channel;
    std::function<void(v1::GroupSenderKey&)> edit;
    std::string expected;
  };
  // All edits come after signing. Wrong lengths of ids and contradictory fields are mostly
  // reported as malformed by name, while a changed value or a shortened session key ends in the
  // bad-signature answer. Byte 10 of the session key lies in the ratchet part, bytes 5 to 132, so
  // its length, index and signing key stay right. The certificate added later does belong to
  // alice, but the device signature was made without it.
  const Case cases[] = {
      {"short group id", false, [](auto& a) { a.set_group_id("G"); }, "Malformed(\"group id\")"},
      {"short session id", false, [](auto& a) { a.set_session_id("s"); },
       "Malformed(\"session id\")"},
      {"signing key differs", false, [](auto& a) { a.mutable_megolm_signing_key()->at(5) ^= 1; },
       bad},
      {"session key forged", false, [](auto& a) { a.mutable_session_key()->at(10) ^= 1; }, bad},
      {"session key short", false, [](auto& a) { a.mutable_session_key()->pop_back(); }, bad},
      {"session key of another session", false,
       [](auto& a) {
         // This key is well formed, but it belongs to a session other than the one announced.
         auto other = new_session();
         a.set_session_key(std::string(other.session.session_key().as_text()));
       },
       bad},
      {"no sender", false, [](auto& a) { a.clear_sender_user_id(); },
       "Malformed(\"announcement without a sender\")"},
      {"device with a seal", false, [](auto& a) { a.set_admin_seal("x"); },
       "Malformed(\"device announcement with an admin seal\")"},
      {"short device key", false, [](auto& a) { a.set_device_ed25519("k"); },
       "Malformed(\"announcement device key\")"},
      {"certificate of another user", false, [&](auto& a) { *a.mutable_cert() = f.cert("bob"); },
       bad},
      {"certificate added after signing", false, [&](auto& a) { *a.mutable_cert() = f.cert(); },
       bad},
      {"state version changed", false, [](auto& a) { a.set_state_version(4); }, bad},
      {"user changed", false, [](auto& a) { a.set_sender_user_id("bob"); }, bad},
      {"channel names a device", true, [](auto& a) { a.set_sender_device_id(7); },
       "Malformed(\"channel announcement names a sender\")"},
      {"channel without seal", true, [](auto& a) { a.clear_admin_seal(); },
       "Malformed(\"channel announcement without the admin seal\")"},
      {"channel seal swapped", true, [](auto& a) { a.mutable_admin_seal()->back() ^= 1; }, bad},
      {"channel epoch changed", true, [](auto& a) { a.set_epoch(5); }, bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = c.is_channel ? channel : device;
    c.edit(a);
    auto r = inbound_from_announcement(a, f.csk.pub());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.expected);
  }
}

TEST(SenderSessions, AnnouncementHashCoversEveryField) {
  Fixture f;
  auto out = new_session();
  const auto cert = f.cert();
  const auto a = announce(out, f.as_device(), &cert, 3);
  EXPECT_NE(announcement_hash(a), announcement_hash(announce(out, f.as_device(), &cert, 4)));
  // The hash also covers the signatures, the certificate and the fields that a device announcement
  // leaves empty, which are set here instead of flipped. A new announcement field needs its own
  // row, or its absence from the hash goes unnoticed.
  const std::function<void(v1::GroupSenderKey&)> edits[] = {
      [](auto& x) { x.mutable_group_id()->at(0) ^= 1; },
      [](auto& x) { x.set_epoch(x.epoch() + 1); },
      [](auto& x) { x.mutable_session_id()->at(0) ^= 1; },
      [](auto& x) { x.mutable_session_key()->back() ^= 1; },
      [](auto& x) { x.mutable_megolm_signing_key()->at(0) ^= 1; },
      [](auto& x) { x.set_sender_user_id("bob"); },
      [](auto& x) { x.set_sender_device_id(8); },
      [](auto& x) { x.mutable_device_ed25519()->at(0) ^= 1; },
      [](auto& x) { x.clear_cert(); },
      [](auto& x) { x.set_state_version(9); },
      [](auto& x) { x.mutable_device_signature()->at(0) ^= 1; },
      [](auto& x) { x.set_csk_signature("c"); },
      [](auto& x) { x.set_admin_seal("s"); },
  };
  for (std::size_t i = 0; i < std::size(edits); ++i) {
    auto b = a;
    edits[i](b);
    EXPECT_NE(announcement_hash(b), announcement_hash(a)) << i;
  }
}

}  // namespace
}  // namespace orlind::messenger::group_keys
