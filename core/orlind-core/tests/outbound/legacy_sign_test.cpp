// First-generation group states committed on this device are queued unsigned; the outbox
// signs them with the device's identity key as it seals them and keeps the signature in
// the group's row.
#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "messenger/pipelines/groups/legacy_commits.h"
#include "outbound/support.h"

namespace orlind::messenger::outbound::testing {
namespace {

// Follows one group state from the local commit through sealing to the opened envelope, and checks
// that the signature the member receives is the one stored with the group.
TEST_F(OutboxTest, CommittedGroupStatesAreSignedWhenSealed) {
  devices.add_device("@a", 1);
  // The actor carries the public half of the key the hook signs with, so the signature can be
  // verified against it below.
  const auto& pk = me.ed25519_key().bytes;
  const groups::LocalActor actor{kMe, kMyDevice, std::string(pk.begin(), pk.end())};
  const std::string gid(16, '\x0c');
  groups::Group g;
  g.chat = groups::chat_id(gid);
  g.state.set_group_id(gid);
  g.state.set_name("crew");
  for (const char* id : {kMe.c_str(), "@a"}) g.state.add_members()->set_user_id(id);
  // Index 0 is the own user, because the loop above adds it first.
  g.state.mutable_members(0)->set_role(2);
  auto next = groups::next_state(actor, 5, g.state, {}, nullptr);
  {
    auto db = shared->db();
    ASSERT_TRUE(groups::commit_local(*db, kMe, 5, g, next, {kMe, "@a"}));
  }
  OutboxHooks hooks;
  // Signing is passed in as a hook, so the outbox asks for a signature without holding the private
  // key itself.
  hooks.sign = [this](crypto::ByteView m) { return me.sign(m); };
  Outbox signing(*shared, devices, my_identity(), state, std::move(hooks));
  // Preparing is enough to trigger the signing; nothing has to be sent.
  auto prepared = signing.prepare(rows()[0]);
  ASSERT_TRUE(prepared);
  ASSERT_EQ(prepared->kind, Prepared::Kind::send);
  auto opened = devices.peer("@a", 1).open(prepared->send.envelopes(0), my_identity());
  ASSERT_TRUE(opened && opened->has_group_info_update());
  const auto& u = opened->group_info_update();
  // The signature covers a fixed prefix followed by the state exactly as carried in the update.
  // Using the received bytes avoids serializing the state again, which might not reproduce them.
  const std::string msg = "vexon/group-state/v1" + u.signed_state();
  EXPECT_TRUE(crypto::ed25519_verify(
      crypto::ByteView(pk.data(), pk.size()),
      crypto::ByteView(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()),
      crypto::ByteView(reinterpret_cast<const std::uint8_t*>(u.signature().data()), u.signature().size())));
  auto db = shared->db();
  auto row = **groups::Group::load(*db, g.chat);
  EXPECT_EQ(std::string(row.record.signature.begin(), row.record.signature.end()), u.signature());
}

}  // namespace
}  // namespace orlind::messenger::outbound::testing
