/*
 * Checks both ends of call signalling: the writer's checks refuse a bad signal with a message,
 * while the readers drop what they can't use and correct what they can. Most cases start from
 * signal_to, which gives a valid signal, and change a field or swap the body. One-to-one and group
 * signals have separate readers, and each gets a small context saying who sent the signal or which
 * device is reading. The last tests cover the lists that come with calls, participants and TURN
 * servers, where unusable entries are skipped.
 */
#include "proto/call_rules.h"

#include <gtest/gtest.h>

namespace orlind::proto {
namespace {

// Touching mutable_ringing is enough to mark the body as present, though it has no content. Later
// calls such as mutable_hangup replace it, since the body is a oneof and holds one variant at a
// time.
v1::CallSignal signal_to(std::string peer) {
  v1::CallSignal s;
  s.set_call_id(std::string(16, 'c'));
  s.set_peer_user_id(std::move(peer));
  s.mutable_ringing();
  return s;
}

TEST(CallSignal, WriterRefusals) {
  EXPECT_TRUE(check_outgoing_call_signal(signal_to("bob"), "alice", false));
  auto s = signal_to("bob");
  s.set_call_id(std::string(17, 'c'));
  EXPECT_EQ(check_outgoing_call_signal(s, "alice", false).error().message,
            "call_id must be 16 bytes");
  EXPECT_EQ(check_outgoing_call_signal(signal_to("alice"), "alice", false).error().message,
            "calls need another user");
  EXPECT_EQ(check_outgoing_call_signal(signal_to("g:00"), "alice", false).error().message,
            "group calls are not supported");
  auto later = signal_to("bob");
  // Reason 5 asks for a call back later, so the minutes become required; left unset they read as
  // 0, outside 1-240.
  later.mutable_hangup()->set_reason(5);
  EXPECT_EQ(check_outgoing_call_signal(later, "alice", false).error().message,
            "callback_in_minutes must be 1-240");
  later.mutable_hangup()->set_callback_in_minutes(240);
  EXPECT_TRUE(check_outgoing_call_signal(later, "alice", false));
  auto card = signal_to("bob");
  // The same empty card is refused for two reasons in turn: first because the sender is no bot,
  // then, for a bot, because the headline is missing.
  card.mutable_offer()->mutable_card();
  EXPECT_EQ(check_outgoing_call_signal(card, "alice", false).error().message,
            "only a bot sends a call card");
  // A bot's card keeps to the card limits.
  EXPECT_EQ(check_outgoing_call_signal(card, "alice", true).error().message,
            "card headline must be 1-80 characters");
  card.mutable_offer()->mutable_card()->set_headline("Your parcel");
  EXPECT_TRUE(check_outgoing_call_signal(card, "alice", true));
}

TEST(CallSignal, OneToOneReader) {
  // The signal names alice as its peer, being addressed to her, but from her side the peer is the
  // sender, so the reader puts bob in the result.
  const ReadOneToOne from_bob{.sender_user_id = "bob", .own_user_id = "alice"};
  auto got = read_one_to_one_signal(signal_to("alice"), from_bob);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->peer_user_id, "bob");

  // One byte either side of the required 16.
  for (int len : {15, 17}) {
    auto s = signal_to("alice");
    s.set_call_id(std::string(len, 'c'));
    EXPECT_FALSE(read_one_to_one_signal(s, from_bob)) << len;
  }
  auto empty = signal_to("alice");
  // The call id and peer stay valid here, so the missing body alone makes the signal unusable.
  empty.clear_body();
  EXPECT_FALSE(read_one_to_one_signal(empty, from_bob));
  auto group = signal_to("alice");
  // This replaces the ringing body; group signals belong to read_group_call and are not accepted
  // by the one-to-one reader.
  group.mutable_group_call()->mutable_ring();
  EXPECT_FALSE(read_one_to_one_signal(group, from_bob));

  // another own device names the peer; it may not be ourselves or a group
  const ReadOneToOne own{.from_own_account = true, .sender_user_id = "alice",
                         .own_user_id = "alice"};
  EXPECT_EQ(read_one_to_one_signal(signal_to("carol"), own)->peer_user_id, "carol");
  EXPECT_FALSE(read_one_to_one_signal(signal_to("alice"), own));
  EXPECT_FALSE(read_one_to_one_signal(signal_to("g:0011"), own));
}

TEST(CallSignal, ReaderCorrections) {
  auto offer = signal_to("alice");
  offer.mutable_offer()->mutable_card()->set_headline("buy now");
  // The reader keeps the offer and strips the card of a sender who is no bot, where the writer's
  // check refuses the whole signal. The call still gets through.
  EXPECT_FALSE(read_one_to_one_signal(offer, {.sender_user_id = "bob", .own_user_id = "alice"})
                   ->signal.offer()
                   .has_card());
  EXPECT_TRUE(read_one_to_one_signal(offer, {.sender_is_bot = true, .sender_user_id = "bot",
                                             .own_user_id = "alice"})
                  ->signal.offer()
                  .has_card());
  auto hang = signal_to("alice");
  hang.mutable_hangup()->set_reason(5);
  // The writer would refuse 500 minutes; the reader lowers it to the limit of 240 and keeps the
  // hangup.
  hang.mutable_hangup()->set_callback_in_minutes(500);
  EXPECT_EQ(read_one_to_one_signal(hang, {.sender_user_id = "bob", .own_user_id = "alice"})
                ->signal.hangup()
                .callback_in_minutes(),
            240u);
  // Unknown numbers fall back to Normal, so a reason this reader doesn't know still ends the call.
  EXPECT_EQ(hangup_reason(7), HangupReason::Normal);
  EXPECT_EQ(hangup_reason(0), HangupReason::Normal);
  EXPECT_EQ(hangup_reason(5), HangupReason::CallbackLater);
}

TEST(GroupCall, WriterRefusals) {
  const std::string id(16, 'c');
  const std::string chat = "g:00112233445566778899aabbccddeeff";
  // The arguments are the chat, whether the recipient is a member, and the call id; each refusal
  // below spoils one of the three.
  EXPECT_TRUE(check_outgoing_group_call(chat, true, id));
  EXPECT_EQ(check_outgoing_group_call("bob", true, id).error().message, "not a group chat");
  EXPECT_EQ(check_outgoing_group_call(chat, false, id).error().message,
            "recipient is not a member of this group");
  EXPECT_EQ(check_outgoing_group_call(chat, true, "x").error().message,
            "call_id must be 16 bytes");
  v1::GroupCallNotice n;
  n.set_call_id(std::string(15, 'c'));
  EXPECT_FALSE(check_group_call_notice(n));
  n.set_call_id(id);
  EXPECT_TRUE(check_group_call_notice(n));
}

TEST(GroupCall, Reader) {
  v1::CallSignal s;
  s.set_call_id(std::string(16, 'c'));
  auto* g = s.mutable_group_call();
  g->set_group_id(std::string(16, 'g'));
  g->mutable_join();
  // The callback answers for membership, so the test needs no stored groups. The first check runs
  // with to_device_id unset, which addresses every device.
  ReadGroupCall ctx{.own_device_id = 2, .both_members = [](std::string_view) { return true; }};
  EXPECT_TRUE(read_group_call(s, ctx));
  g->set_to_device_id(2);
  EXPECT_TRUE(read_group_call(s, ctx));
  g->set_to_device_id(3);
  EXPECT_FALSE(read_group_call(s, ctx));
  // Back to 0, so the device check passes and the failing membership callback decides the next
  // result.
  g->set_to_device_id(0);
  ReadGroupCall outsider{.own_device_id = 2, .both_members = [](std::string_view) { return false; }};
  EXPECT_FALSE(read_group_call(s, outsider));
  g->set_group_id("short");
  EXPECT_FALSE(read_group_call(s, ctx));
  // The group id is repaired before the body is cleared, which leaves the missing body as the
  // reason for the refusal.
  g->set_group_id(std::string(16, 'g'));
  g->clear_body();
  EXPECT_FALSE(read_group_call(s, ctx));
}

TEST(GroupCall, Participants) {
  v1::GroupCallJoin j;
  for (int i = 0; i < 25; ++i) {
    auto* p = j.add_participants();
    // Of 25 entries 22 have an id. Empty ones are skipped before the limit of 20 is counted, so
    // the twentieth kept is index 22: 23 entries up to there, less 3 empty.
    if (i % 8 != 3) p->set_user_id("u" + std::to_string(i));  // 3, 11, 19 empty
  }
  const auto got = group_call_participants(j);
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got.back().user_id(), "u22");
}

TEST(TurnCredentials, Reading) {
  v1::TurnCredentials t;
  t.add_ice_servers()->add_urls("turn:a");
  // A server without URLs can't be contacted and is left out, so two of three remain.
  t.add_ice_servers();
  t.add_ice_servers()->add_urls("stun:b");
  auto r = read_turn_credentials(t, 1000);
  EXPECT_EQ(r.servers.size(), 2u);
  // Without a lifetime 600 seconds are assumed; with 60 the result is 1000 + 60 * 1000 = 61000 ms.
  EXPECT_EQ(r.valid_until_ms, 1000 + 600'000);
  t.set_ttl_s(60);
  EXPECT_EQ(read_turn_credentials(t, 1000).valid_until_ms, 61'000);
}

}  // namespace
}  // namespace orlind::proto
