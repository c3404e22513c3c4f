// Debian's libolm stands in for the peer's device: it must open the envelope the flush sealed.
#include <gtest/gtest.h>

#if __has_include(<olm/olm.h>)

#include "olm/libolm_peer.h"
#include "outbound/support.h"

namespace orlind::messenger::outbound::testing {
namespace {

// Checks the sealed format against an independent implementation, so a mistake shared by this
// project's own sealing and opening code would still show.
TEST_F(OutboxTest, LibolmOpensTheFlushedEnvelope) {
  test::libolm::Account bob;
  const auto otk = bob.one_time_keys(1).begin()->second;
  crypto::olm::Curve25519PublicKey bob_curve, bob_otk;
  const auto curve = bob.curve25519(), ed = bob.ed25519();
  std::copy(curve.begin(), curve.end(), bob_curve.bytes.begin());
  std::copy(otk.begin(), otk.end(), bob_otk.bytes.begin());
  // The session is built from libolm's identity key and one of its one-time keys, which is what
  // makes the first message openable by that account alone.
  auto session = me.olm_account().create_outbound_session(bob_curve, bob_otk);
  ASSERT_TRUE(session);
  // The record is filled in by hand because the private keys for this device live in the libolm
  // account.
  devices::DeviceRecord d;
  d.device_id = 4;
  d.curve25519 = curve;
  d.ed25519 = ed;
  d.sessions.push_back(std::move(*session));
  // An unsettled device would put the chat on hold and nothing would be sent.
  d.settled = d.announced = true;
  devices.cache["@bob"].user_id = "@bob";
  devices.cache["@bob"].devices.push_back(std::move(d));

  const std::string id = send_text("@bob", "read me, libolm");
  ASSERT_TRUE(outbox->flush(env));
  ASSERT_EQ(env.sent.size(), 1u);
  ASSERT_EQ(env.sent[0].envelopes_size(), 1);
  const v1::Envelope& e = env.sent[0].envelopes(0);
  // The peer has not answered yet, so the message is of the pre-key kind, which libolm needs to
  // create its inbound session.
  EXPECT_EQ(e.kind(), v1::OlmPrekey);

  const auto my_curve = me.curve25519_key().bytes;
  const test::libolm::Bytes ct(e.ciphertext().begin(), e.ciphertext().end());
  auto inbound = test::libolm::Session::inbound(
      bob, test::libolm::Bytes(my_curve.begin(), my_curve.end()), ct);
  ASSERT_TRUE(inbound) << "libolm refused the pre-key message";
  auto plain = inbound->decrypt(1, ct);
  ASSERT_TRUE(plain);

  const std::string my_ed(reinterpret_cast<const char*>(me.ed25519_key().bytes.data()), 32);
  const std::string bob_ed(ed.begin(), ed.end());
  // Decrypting is only half of it: the plaintext is then opened against both ends, each given as
  // user, device number and Ed25519 key. The 4 matches the device record above.
  auto content = account::envelope::open(e, crypto::bytes_of(*plain), {kMe, kMyDevice, my_ed},
                                         {"@bob", 4, bob_ed});
  ASSERT_TRUE(content) << content.error().message();
  EXPECT_EQ(content->chat_message().text().text(), "read me, libolm");
  EXPECT_EQ(status_of(id), store::MessageStatus::sent);
}

}  // namespace
}  // namespace orlind::messenger::outbound::testing

#endif
