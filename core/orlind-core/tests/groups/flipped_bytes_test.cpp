// Every signed group object as it travels: no single flipped byte of its encoding is
// accepted, and a refused roster delta leaves the roster as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "group_keys.pb.h"
#include "groups/chain_fixture.h"
#include "messenger/pipelines/groups/proposals.h"
#include "messenger/pipelines/groups/roster.h"
#include "messenger/pipelines/groups/sender_sessions.h"

namespace orlind::messenger::groups_v2 {
namespace {

using testing::Device;
using testing::genesis_state;
using testing::sign_state;

// Calls `accepts` on the encoding with each byte flipped in turn; decodable variants that
// differ from the original must all be refused.
template <class M>
void each_flip(const M& original, const std::function<bool(const M&)>& accepts) {
  const std::string wire = proto::encode(original);
  // The untouched original must pass first; otherwise a check that refuses everything would pass
  // the loop below. A failed assertion leaves only this helper, and the calling test goes on.
  ASSERT_TRUE(accepts(original));
  for (std::size_t i = 0; i < wire.size(); ++i) {
    std::string bytes = wire;
    // Inverts all eight bits, so the byte is sure to change: 0x0A becomes 0xF5.
    bytes[i] = static_cast<char>(bytes[i] ^ 0xFF);
    auto decoded = proto::decode<M>(bytes);
    // A flip that no longer decodes is already refused, and one that encodes back to the same
    // bytes carries the same content, so neither says anything about the signature.
    if (!decoded || proto::encode(*decoded) == wire) continue;
    EXPECT_FALSE(accepts(*decoded)) << "byte " << i;
  }
}

TEST(FlippedBytes, AreRefusedInEverySignedObject) {
  const Device owner{"owner"}, admin{"admin"}, member{"member"};
  // The owner signs a first state that names the admin, which gives the admin's later signatures
  // something to be checked against.
  const auto g = *verify_genesis(sign_state(genesis_state(owner, {&admin}), owner), owner.key());

  v1::GroupRosterDeltaBody body;
  body.set_log(0);
  body.set_op(kRosterAdd);
  body.set_user_id("member");
  const auto delta = build_delta(g, {}, "", body, admin.proposer());
  // The message type is spelled out because a lambda cannot be deduced as a std::function
  // parameter.
  each_flip<v1::GroupRosterDelta>(delta, [&](const v1::GroupRosterDelta& d) {
    // A new roster for each variant keeps the accepted original from affecting the flipped ones,
    // and makes "unchanged" the same as "empty".
    Roster r(RosterLog::Admin);
    const bool applied = r.apply_checked(g, g, d).has_value();
    if (!applied) {
      EXPECT_TRUE(r.items.empty() && r.pending.empty() && r.entries.empty());
    }
    return applied;
  });

  const auto cert = issue_cert(g, "member", false, true, 0, 5, admin.proposer());
  each_flip<v1::GroupCert>(
      cert, [&](const v1::GroupCert& c) { return verify_cert(c, g, 0, nullptr).has_value(); });

  v1::GroupConsent consent;
  consent.set_group_id(g.state.group_id());
  consent.set_switch_state_version(1);
  consent.set_nonce(std::string(16, 'n'));
  consent.set_stay(true);
  consent.set_device_ed25519(member.key());
  // The signature covers the group id, version, nonce and choice. The device key is not among the
  // signed values, so the verifier is handed the key it expects.
  consent.set_signature(
      sign_with(member.signer(), {}, consent_bytes(g.state.group_id(), 1, consent.nonce(), true)));
  each_flip<v1::GroupConsent>(consent, [&](const v1::GroupConsent& c) {
    return verify_consent_for(c, g.state.group_id(), member.key(), 1).has_value();
  });

  crypto::megolm::OutboundSenderSession out{
      crypto::megolm::OutboundGroupSession::create(), {}, 0, 0};
  out.group_id.fill('B');
  const group_keys::DeviceAnnouncer device{"member", 1, member.key(), member.signer()};
  // A device announcement is checked with no channel key; the certificate travels along with it.
  each_flip<v1::GroupSenderKey>(announce(out, device, &cert, 1), [&](const v1::GroupSenderKey& a) {
    return group_keys::inbound_from_announcement(a, std::nullopt).has_value();
  });
  const Device csk{"csk"};
  // The lambda holds csk by reference, so csk has to outlive the announcer. This announcement
  // carries no certificate and is checked against the channel's public key.
  const group_keys::ChannelAnnouncer channel{[&](crypto::ByteView m) { return csk.pair.sign(m); },
                                             device, std::string(32, 'a')};
  each_flip<v1::GroupSenderKey>(
      announce(out, channel, nullptr, 1), [&](const v1::GroupSenderKey& a) {
        return group_keys::inbound_from_announcement(a, csk.key()).has_value();
      });

  const auto request = group_keys::rotation_request(g.state.group_id(), 2, "member", 1000,
                                                    member.key(), member.signer());
  // The verifier is told the user and the time value but not the device key.
  each_flip<v1::GroupRotationRequest>(request, [&](const v1::GroupRotationRequest& r) {
    return group_keys::verify_rotation_request(r, "member", 1000, true).has_value();
  });
}

}  // namespace
}  // namespace orlind::messenger::groups_v2
