// Exact encodings the protocol fixes, checked byte for byte and against protoc's decoder.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "calls.pb.h"
#include "content.pb.h"
#include "frames.pb.h"
#include "group_control.pb.h"
#include "group_state.pb.h"
#include "proto/hex.h"
#include "keys.pb.h"
#include "linking.pb.h"
#include "operations.pb.h"
#include "proto/codec.h"
#include "proto/frames.h"
#include "test_support/temp_dir.h"

namespace orlind::proto {
namespace {

using testing::hex;

std::string enc(const google::protobuf::MessageLite& m) { return hex(encode(m)); }

TEST(GoldenBytes, ClientFrameBodyKeys) {
  v1::ClientFrame f;
  f.mutable_keys_count_query();
  EXPECT_EQ(enc(f), "b2 01 00");  // request id 0 is not written
  f.mutable_turn_request();
  EXPECT_EQ(enc(f), "da 01 00");
  f.mutable_group_heads_query();
  EXPECT_EQ(enc(f), "8a 03 00");
  f.mutable_keys_upload();
  EXPECT_EQ(enc(f), "a2 01 00");
  f.mutable_group_control();
  EXPECT_EQ(enc(f), "c2 02 00");
  f.mutable_group_numeric_request();
  EXPECT_EQ(enc(f), "92 03 00");
  f.mutable_ack();  // Ack with seq 0
  EXPECT_EQ(enc(f), "6a 00");

  const std::array<std::pair<void (*)(v1::ClientFrame&), const char*>, 5> one_byte = {{
      {[](v1::ClientFrame& x) { x.mutable_hello(); }, "52 00"},
      {[](v1::ClientFrame& x) { x.mutable_ping(); }, "5a 00"},
      {[](v1::ClientFrame& x) { x.mutable_send(); }, "62 00"},
      {[](v1::ClientFrame& x) { x.mutable_ack(); }, "6a 00"},
      {[](v1::ClientFrame& x) { x.mutable_sync_request(); }, "72 00"},
  }};
  for (const auto& [set, want] : one_byte) {
    v1::ClientFrame x;
    set(x);
    EXPECT_EQ(enc(x), want);
  }
}

TEST(GoldenBytes, ProbeHelloAndRequestId) {
  v1::ClientFrame f;
  *f.mutable_hello() = build_probe_hello();
  EXPECT_EQ(enc(f), "52 02 08 01");
  f.set_request_id(300);
  EXPECT_EQ(enc(f), "08 ac 02 52 02 08 01");
}

TEST(GoldenBytes, RouteSeqIsFixed64) {
  v1::Ping p;
  EXPECT_EQ(enc(p), "");
  p.set_route_seq(1);
  EXPECT_EQ(enc(p), "11 01 00 00 00 00 00 00 00");
  p.set_client_time_ms(-1);  // int64 sign-extended: ten bytes
  EXPECT_EQ(enc(p), "08 ff ff ff ff ff ff ff ff ff 01 11 01 00 00 00 00 00 00 00");
}

TEST(GoldenBytes, UnsignedDeviceNumbersUseFiveBytes) {
  v1::DeviceKeys k;
  k.set_device_id(0x80000000u);
  EXPECT_EQ(enc(k), "10 80 80 80 80 08");
  k.set_device_id(0);
  EXPECT_EQ(enc(k), "");
}

TEST(GoldenBytes, OneTimeKeyFallbackFlag) {
  v1::OneTimeKey k;
  k.set_key_id("AAAAAAAAAAE");
  k.set_curve25519(std::string(32, '\x01'));
  k.set_signature(std::string(64, '\x02'));
  const std::string one_time = encode(k);
  EXPECT_EQ(one_time.size(), 2u + 11 + 2 + 32 + 2 + 64);
  k.set_fallback(true);
  EXPECT_EQ(encode(k), one_time + "\x20\x01");
}

TEST(GoldenBytes, ContentHeader) {
  v1::Content c;
  c.set_version(1);
  EXPECT_EQ(enc(c), "08 01");
  c.mutable_chat_message();
  EXPECT_EQ(enc(c), "08 01 52 00");
  c.set_quiet_if_unknown(true);
  EXPECT_EQ(enc(c), "08 01 18 01 52 00");
  c.set_quiet_if_unknown(false);
  c.mutable_conversation();
  EXPECT_EQ(enc(c), "08 01 22 00 52 00");
  c.mutable_call_signal();
  EXPECT_EQ(enc(c), "08 01 22 00 82 01 00");
  c.mutable_payment_receipt();
  EXPECT_EQ(enc(c), "08 01 22 00 8a 05 00");
}

TEST(GoldenBytes, ConversationRefTarget) {
  v1::ConversationRef r;
  EXPECT_EQ(enc(r), "");
  r.set_user_id("");
  EXPECT_EQ(enc(r), "0a 00");
  r.set_group_id(std::string(16, '\x11'));
  EXPECT_EQ(enc(r), "12 10 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11");
}

TEST(GoldenBytes, GroupControlVariantsWithEmptyPayloads) {
  v1::GroupControl g;
  g.mutable_group_leave();
  EXPECT_EQ(enc(g), "82 01 00");
  g.mutable_group_decline();
  EXPECT_EQ(enc(g), "8a 01 00");
  v1::GroupSetPolicy p;
  p.set_posting(1);
  EXPECT_EQ(enc(p), "08 01");
}

TEST(GoldenBytes, GroupStateV2TwoByteKeys) {
  v1::GroupStateV2 s;
  EXPECT_EQ(enc(s), "");
  s.set_epoch(1);
  EXPECT_EQ(enc(s), "80 01 01");
  s.set_epoch(0);
  s.mutable_settings();
  EXPECT_EQ(enc(s), "5a 00");
}

TEST(GoldenBytes, CallSignalEmptyBodies) {
  v1::CallSignal s;
  s.mutable_busy();
  EXPECT_EQ(enc(s), "72 00");
  s.mutable_ringing();
  EXPECT_EQ(enc(s), "7a 00");
  s.mutable_media();
  EXPECT_EQ(enc(s), "82 01 00");
  s.mutable_group_call();
  EXPECT_EQ(enc(s), "8a 01 00");
  v1::GroupCall g;
  g.mutable_leave();
  EXPECT_EQ(enc(g), "62 00");
  g.mutable_decline();
  EXPECT_EQ(enc(g), "6a 00");
  v1::CallHangup h;
  h.set_reason(-1);
  EXPECT_EQ(enc(h), "08 ff ff ff ff ff ff ff ff ff 01");
}

TEST(GoldenBytes, ChatStateSyncPresence) {
  v1::ChatStateSync s;
  s.mutable_conversation()->set_user_id("u");
  s.set_pinned(false);
  EXPECT_EQ(enc(s), "0a 03 0a 01 75 18 00");
  s.set_deleted(true);
  EXPECT_EQ(enc(s), "0a 03 0a 01 75 18 00 28 01");
  s.set_muted(false);
  EXPECT_EQ(enc(s), "0a 03 0a 01 75 10 00 18 00 28 01");
}

TEST(GoldenBytes, MeetingOffsetIsZigzag) {
  v1::MeetingCard m;
  m.set_tz_offset_min(-1080);
  EXPECT_EQ(enc(m), "18 ef 10");  // zigzag 2159
}

// protoc is the outside oracle: the bytes we write must read back as the schema says.
std::optional<std::string> protoc_decode(const std::string& type, const std::string& bytes) {
  namespace fs = std::filesystem;
  const fs::path proto_dir =
      fs::weakly_canonical(fs::path(ORLIND_TEST_DATA_DIR) / ".." / ".." / ".." / "proto");
  const test_support::TempDir dir("orlind-protoc");
  const fs::path in = dir.file("in");
  {
    std::ofstream f(in, std::ios::binary);
    f << bytes;
  }
  std::string cmd = "protoc --decode=orlind.v1." + type + " -I '" + proto_dir.string() + "'";
  for (const auto& e : fs::directory_iterator(proto_dir)) {
    if (e.path().extension() == ".proto") cmd += " '" + e.path().filename().string() + "'";
  }
  cmd += " < '" + in.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  if (pclose(p) != 0) return std::nullopt;
  return out;
}

TEST(ProtocOracle, DecodesWhatWeWrite) {
  if (std::system("protoc --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "protoc missing";

  v1::ClientFrame hello;
  hello.set_request_id(7);
  *hello.mutable_hello() = build_hello({.device_token = "tok", .acked_seq = 5, .route_seq = 9});
  EXPECT_EQ(protoc_decode("ClientFrame", encode(hello)),
            "request_id: 7\n"
            "hello {\n"
            "  version: 1\n"
            "  device_token: \"tok\"\n"
            "  client {\n"
            "    platform: \"linux\"\n"
            "    version: \"0.1.0\"\n"
            "    model: \"unknown\"\n"
            "  }\n"
            "  acked_seq: 5\n"
            "  route_seq: 9\n"
            "}\n");

  v1::Content c;
  c.set_version(1);
  c.mutable_conversation();
  c.mutable_delete_()->set_for_everyone(true);
  EXPECT_EQ(protoc_decode("Content", encode(c)),
            "version: 1\nconversation {\n}\ndelete {\n  for_everyone: true\n}\n");

  v1::GroupControl g;
  g.set_group_id("0123456789abcdef");
  g.mutable_group_decline();
  EXPECT_EQ(protoc_decode("GroupControl", encode(g)),
            "group_id: \"0123456789abcdef\"\ngroup_decline {\n}\n");

  v1::ChatStateSync s;
  s.set_pinned(false);
  s.set_expires_in_s(0);
  EXPECT_EQ(protoc_decode("ChatStateSync", encode(s)), "pinned: false\nexpires_in_s: 0\n");

  v1::MeetingCard m;
  m.set_tz_offset_min(-1080);
  m.set_duration_min(60);
  EXPECT_EQ(protoc_decode("MeetingCard", encode(m)), "duration_min: 60\ntz_offset_min: -1080\n");

  v1::GroupCall gc;
  gc.set_to_device_id(0xFFFFFFFFu);
  gc.mutable_decline();
  EXPECT_EQ(protoc_decode("GroupCall", encode(gc)), "to_device_id: 4294967295\ndecline {\n}\n");
}

TEST(ProtocOracle, GoldenServerBytesDecodeAlike) {
  if (std::system("protoc --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "protoc missing";
  // A server frame as another implementation would write it: an Event with an Envelope.
  const std::string bytes = testing::unhex(
      "08 09 72 17 08 2a 52 13 0a 02 69 64 1a 06 0a 01 61 10 80 01 20 01 2a 03 63 74 78");
  auto frame = decode<v1::ServerFrame>(bytes);
  ASSERT_TRUE(frame.has_value()) << frame.error().message;
  ASSERT_TRUE(frame->has_event());
  const auto& env = frame->event().envelope();
  EXPECT_EQ(frame->request_id(), 9u);
  EXPECT_EQ(frame->event().seq(), 42u);
  EXPECT_EQ(env.sender().user_id(), "a");
  EXPECT_EQ(env.sender().device_id(), 128u);
  EXPECT_EQ(env.kind(), v1::OlmPrekey);
  EXPECT_EQ(env.ciphertext(), "ctx");
  EXPECT_EQ(protoc_decode("ServerFrame", bytes),
            "request_id: 9\n"
            "event {\n"
            "  seq: 42\n"
            "  envelope {\n"
            "    envelope_id: \"id\"\n"
            "    sender {\n"
            "      user_id: \"a\"\n"
            "      device_id: 128\n"
            "    }\n"
            "    kind: OlmPrekey\n"
            "    ciphertext: \"ctx\"\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(encode(*frame), bytes);
}

}  // namespace
}  // namespace orlind::proto
