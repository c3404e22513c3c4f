#include "proto/frames.h"

#include <gtest/gtest.h>

#include <limits>

#include "proto/hex.h"

namespace orlind::proto {
namespace {

TEST(Hello, CarriesTheClientDescription) {
  const v1::Hello h = build_hello({.device_token = "t", .app_version = "", .acked_seq = 12});
  EXPECT_EQ(h.version(), 1u);
  EXPECT_EQ(h.device_token(), "t");
  EXPECT_EQ(h.client().platform(), "linux");
  EXPECT_EQ(h.client().version(), "0.1.0");
  EXPECT_EQ(h.client().model(), "unknown");
  EXPECT_EQ(h.acked_seq(), 12u);
  EXPECT_FALSE(h.flag());
  EXPECT_EQ(build_hello({.app_version = "2.3.4"}).client().version(), "2.3.4");
  EXPECT_EQ(testing::hex(encode(build_probe_hello())), "08 01");
}

TEST(HelloOk, MustNameThisDevice) {
  v1::HelloOk ok;
  ok.set_user_id("alice");
  ok.set_device_id(2);
  EXPECT_TRUE(read_hello_ok(ok, "alice", 2, 60));
  auto other_device = read_hello_ok(ok, "alice", 3, 60);
  ASSERT_FALSE(other_device);
  EXPECT_EQ(other_device.error().message, "device token belongs to another device");
  EXPECT_EQ(other_device.error().kind, ProtoErrorKind::WrongDevice);
  EXPECT_FALSE(read_hello_ok(ok, "bob", 2, 60));
}

TEST(HelloOk, Outcome) {
  v1::HelloOk ok;
  ok.set_user_id("u");
  ok.set_device_id(1);
  auto quiet = read_hello_ok(ok, "u", 1, 60);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->server_time_ms);
  EXPECT_FALSE(quiet->ping_interval_s);
  EXPECT_FALSE(quiet->route_blob);
  EXPECT_FALSE(quiet->update_needed);

  ok.set_server_time_ms(1000);
  ok.set_ping_interval_s(600);
  ok.set_inbox_head_seq(77);
  ok.set_r("blob");
  ok.set_update_needed(true);
  auto full = read_hello_ok(ok, "u", 1, 60);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->server_time_ms, 1000);
  EXPECT_EQ(full->ping_interval_s, 60u);  // capped by the configured maximum
  EXPECT_EQ(full->inbox_head_seq, 77u);
  EXPECT_EQ(full->route_blob, "blob");
  EXPECT_TRUE(full->update_needed);

  ok.set_server_time_ms(-5);
  EXPECT_FALSE(read_hello_ok(ok, "u", 1, 60)->server_time_ms);
}

TEST(Pong, RoundTripIsClamped) {
  v1::Pong p;
  p.set_client_time_ms(1000);
  EXPECT_EQ(pong_round_trip_ms(p, 1250), 250u);
  EXPECT_EQ(pong_round_trip_ms(p, 900), 0u);  // from the future
  p.set_client_time_ms(0);
  EXPECT_EQ(pong_round_trip_ms(p, 5'000'000'000), 4294967295u);
  p.set_client_time_ms(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(pong_round_trip_ms(p, std::numeric_limits<std::int64_t>::max()), 4294967295u);
}

TEST(RequestIds, NeverZero) {
  RequestIds ids(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(ids.take(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(ids.take(), 1u);
  RequestIds zero(0);
  EXPECT_EQ(zero.take(), 1u);
  EXPECT_EQ(zero.take(), 2u);
}

TEST(Answers, PairWithRequests) {
  using CB = v1::ClientFrame::BodyCase;
  using SB = v1::ServerFrame::BodyCase;
  for (CB none : {CB::kPing, CB::kAck, CB::kGroupLogAck, CB::kGroupSeen}) {
    EXPECT_FALSE(expects_answer(none));
  }
  EXPECT_TRUE(expects_answer(CB::kHello));
  EXPECT_TRUE(expects_answer(CB::kGroupKeysUpload));
  EXPECT_EQ(expected_answer(CB::kKeysUpload), SB::kKeysCount);
  EXPECT_EQ(expected_answer(CB::kKeysCountQuery), SB::kKeysCount);
  EXPECT_EQ(expected_answer(CB::kGroupJoin), SB::kGroupControlOk);
  EXPECT_EQ(expected_answer(CB::kGroupLogFetch), SB::kGroupBatch);
  EXPECT_EQ(expected_answer(CB::kGroupKeysUpload), SB::BODY_NOT_SET);
}

TEST(Answers, UnexpectedReplyTextNamesOnlyTheVariant) {
  v1::ServerFrame got;
  auto* ice = got.mutable_turn_credentials()->add_ice_servers();
  ice->set_credential("relay-secret");
  ice->set_username("relay-user");
  const std::string text = unexpected_reply_text(v1::ClientFrame::kHello, got);
  EXPECT_EQ(text, "unexpected hello reply TurnCredentials");
  EXPECT_EQ(unexpected_reply_text(v1::ClientFrame::kSend, got),
            "unexpected send reply TurnCredentials");
  EXPECT_EQ(unexpected_reply_text(v1::ClientFrame::kRouteKeyUpload, got),
            "unexpected route key reply");
  EXPECT_EQ(unexpected_reply_text(v1::ClientFrame::kGroupPost, got),
            "unexpected group post reply");
  EXPECT_EQ(unexpected_reply_text(v1::ClientFrame::kGroupLogFetch, got),
            "unexpected group sync reply");
}

TEST(GroupLogFetch, AlwaysAsksFor500) {
  EXPECT_EQ(build_group_log_fetch(std::string(16, 'g'), 9).limit(), 500u);
}

TEST(RouteKey, SigningBytesLayout) {
  const std::string key(32, '\x07');
  const std::string b = route_key_signing_bytes("bob", 0x01020304, key);
  ASSERT_EQ(b.size(), 19u + 1 + 4 + 3 + 4 + 32);
  EXPECT_EQ(b.substr(0, 19), "orlind-route-key-v1");
  EXPECT_EQ(testing::hex(b.substr(19, 12)), "00 00 00 00 03 62 6f 62 01 02 03 04");
  EXPECT_EQ(b.substr(31), key);
}

TEST(ServerFrame, DecodeReportsErrors) {
  auto bad = decode_server_frame(testing::unhex("52 05"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().context, "ServerFrame.body(hello_ok)");
}

}  // namespace
}  // namespace orlind::proto
