// Decoding: what is skipped, what merges, and malformed or hostile bytes refused clearly.
#include <gtest/gtest.h>

#include "content.pb.h"
#include "errors.pb.h"
#include "frames.pb.h"
#include "group_control.pb.h"
#include "proto/hex.h"
#include "keys.pb.h"
#include "proto/codec.h"
#include "proto/debug_text.h"
#include "proto/error_reply.h"
#include "proto/text.h"

namespace orlind::proto {
namespace {

using testing::unhex;

TEST(Decode, UnknownFieldsAreSkipped) {
  // field 7 (unknown varint) before a HelloOk body; field 3 (unknown) inside it
  auto f = decode<v1::ServerFrame>(unhex("38 05 52 04 18 01 10 07"));
  ASSERT_TRUE(f) << f.error().message;
  ASSERT_TRUE(f->has_hello_ok());
  EXPECT_EQ(f->hello_ok().device_id(), 7u);
  // Content fields 30 and 82 are undefined: the body stays unset
  auto c = decode<v1::Content>(unhex("08 01 f2 01 02 aa bb 92 05 00"));
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->body_case(), v1::Content::BODY_NOT_SET);
}

TEST(Decode, EmptyBodiesDecodeToEmptyMessages) {
  auto saved = decode<v1::ServerFrame>(unhex("c2 01 00"));  // body 24 PushTokenSaved
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->has_push_token_saved());
  auto route = decode<v1::ServerFrame>(unhex("d2 01 00"));  // body 26 RouteKeySaved
  ASSERT_TRUE(route);
  EXPECT_TRUE(route->has_route_key_saved());
  auto err = decode<v1::Error>("");
  ASSERT_TRUE(err);
  EXPECT_EQ(error_code(*err), v1::Error::Unspecified);
  EXPECT_FALSE(err->has_registration_lock());
  auto count = decode<v1::KeysCount>("");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->one_time_keys(), 0u);
  EXPECT_FALSE(count->has_fallback_key());
}

TEST(Decode, OutOfRangeEnumsKeepTheirNumber) {
  auto e11 = decode<v1::Error>(unhex("08 0b"));
  ASSERT_TRUE(e11);
  EXPECT_EQ(e11->code(), 11);
  EXPECT_EQ(error_code(*e11), v1::Error::Unspecified);
  EXPECT_EQ(error_code_text(e11->code()), "11");
  auto neg = decode<v1::Error>(unhex("08 ff ff ff ff ff ff ff ff ff 01"));
  ASSERT_TRUE(neg);
  EXPECT_EQ(neg->code(), -1);
  EXPECT_EQ(error_code(*neg), v1::Error::Unspecified);
}

TEST(Decode, RepeatedSubMessagesMergeAndOneofsReplace) {
  // registration_lock twice: pin_set in the first, attempts_left in the second
  auto e = decode<v1::Error>(unhex("62 02 08 01 62 02 10 03"));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->registration_lock().pin_set());
  EXPECT_EQ(e->registration_lock().attempts_left(), 3u);
  // Edit then Delete: Delete wins
  auto c = decode<v1::Content>(unhex("5a 02 20 05 62 02 18 01"));
  ASSERT_TRUE(c);
  ASSERT_EQ(c->body_case(), v1::Content::kDelete);
  EXPECT_TRUE(c->delete_().for_everyone());
  // two Edits merge
  auto two = decode<v1::Content>(unhex("5a 02 20 05 5a 02 0a 00"));
  ASSERT_TRUE(two);
  ASSERT_TRUE(two->has_edit());
  EXPECT_EQ(two->edit().edited_at_ms(), 5);
  EXPECT_TRUE(two->edit().message_id().empty());
  // the two empty leave variants stay apart
  auto leave = decode<v1::GroupControl>(unhex("82 01 00"));
  auto decline = decode<v1::GroupControl>(unhex("8a 01 00"));
  ASSERT_TRUE(leave && decline);
  EXPECT_EQ(leave->op_case(), v1::GroupControl::kGroupLeave);
  EXPECT_EQ(decline->op_case(), v1::GroupControl::kGroupDecline);
}

TEST(Decode, PackedAndUnpackedRepeatedNumbers) {
  auto packed = decode<v1::KeysQueried>(unhex("22 02 01 02"));
  auto unpacked = decode<v1::KeysQueried>(unhex("20 01 20 02"));
  ASSERT_TRUE(packed && unpacked);
  ASSERT_EQ(packed->features_size(), 2);
  ASSERT_EQ(unpacked->features_size(), 2);
  EXPECT_EQ(packed->features(1), 2u);
  EXPECT_EQ(unpacked->features(1), 2u);
}

struct BadCase {
  const char* name;
  const char* type;  // "ServerFrame" or "Content"
  const char* bytes;
  DecodeErrorKind kind;
  const char* context;
};

class Malformed : public ::testing::TestWithParam<BadCase> {};

TEST_P(Malformed, IsRefusedWithItsPlace) {
  const BadCase& c = GetParam();
  const std::string bytes = unhex(c.bytes);
  std::expected<void, DecodeError> r;
  if (std::string_view(c.type) == "ServerFrame") {
    v1::ServerFrame f;
    r = decode_into(f, bytes);
    EXPECT_EQ(f.ByteSizeLong(), 0u) << "partly decoded value kept";
  } else {
    v1::Content f;
    r = decode_into(f, bytes);
  }
  ASSERT_FALSE(r) << c.name;
  EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
  EXPECT_EQ(r.error().context, c.context) << c.name;
  EXPECT_NE(r.error().message.find(c.context), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Malformed,
    ::testing::Values(
        BadCase{"truncated body length", "ServerFrame", "52 05 08 01", DecodeErrorKind::Truncated,
                "ServerFrame.body(hello_ok)"},
        BadCase{"wrong wire type inside", "ServerFrame", "52 02 25 00",
                DecodeErrorKind::WrongWireType,
                "ServerFrame.body(hello_ok) > HelloOk.ping_interval_s"},
        BadCase{"body as varint", "ServerFrame", "50 01", DecodeErrorKind::WrongWireType,
                "ServerFrame.body(hello_ok)"},
        BadCase{"over-long varint", "ServerFrame", "08 ff ff ff ff ff ff ff ff ff ff 01",
                DecodeErrorKind::BadVarint, "ServerFrame.request_id"},
        BadCase{"cut varint", "ServerFrame", "08 ff", DecodeErrorKind::Truncated,
                "ServerFrame.request_id"},
        BadCase{"nested envelope sender", "ServerFrame", "72 06 52 04 1a 02 10 ff",
                DecodeErrorKind::Truncated,
                "ServerFrame.body(event) > InboxEvent.body(envelope) > Envelope.sender > "
                "DeviceAddress.device_id"},
        BadCase{"field number 0", "ServerFrame", "00 01", DecodeErrorKind::Malformed,
                "ServerFrame"},
        BadCase{"stray end group", "ServerFrame", "3c", DecodeErrorKind::Malformed,
                "ServerFrame"},
        BadCase{"unused wire type", "ServerFrame", "3e", DecodeErrorKind::Malformed,
                "ServerFrame"},
        BadCase{"cut fixed64", "ServerFrame", "39 01 02 03", DecodeErrorKind::Truncated,
                "ServerFrame"},
        BadCase{"invalid UTF-8 fallback", "Content", "12 02 c3 28", DecodeErrorKind::InvalidUtf8,
                "Content.fallback_text"},
        BadCase{"overlong UTF-8", "Content", "12 02 c0 80", DecodeErrorKind::InvalidUtf8,
                "Content.fallback_text"},
        BadCase{"surrogate in user id", "Content", "22 05 0a 03 ed a0 80",
                DecodeErrorKind::InvalidUtf8, "Content.conversation > ConversationRef.target(user_id)"},
        BadCase{"bad quote inside chat message", "Content", "52 04 4a 02 08 01",
                DecodeErrorKind::WrongWireType,
                "Content.body(chat_message) > ChatMessage.quote > Quote.text"},
        BadCase{"unterminated group", "Content", "eb 07 08 01", DecodeErrorKind::Truncated,
                "Content"},
        BadCase{"optional field of a sync", "Content", "aa 01 02 12 00",
                DecodeErrorKind::WrongWireType,
                "Content.body(chat_state_sync) > ChatStateSync.muted"},
        BadCase{"packed varint cut", "ServerFrame", "ba 01 03 22 01 ff",
                DecodeErrorKind::Truncated, "ServerFrame.body(keys_queried) > KeysQueried.features"}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

TEST(Decode, DeepUnknownGroupsAreBounded) {
  std::string deep;
  for (int i = 0; i < 150; ++i) deep += "\x3b";  // start group, field 7
  for (int i = 0; i < 150; ++i) deep += "\x3c";
  auto r = decode<v1::ServerFrame>(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DecodeErrorKind::TooDeep);

  std::string shallow;
  for (int i = 0; i < 50; ++i) shallow += "\x3b";
  for (int i = 0; i < 50; ++i) shallow += "\x3c";
  EXPECT_TRUE(decode<v1::ServerFrame>(shallow));
}

TEST(Decode, SizeLimit) {
  const std::string big(2048, '\0');
  auto r = decode<v1::ServerFrame>(big, DecodeLimits{.max_bytes = 1024});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DecodeErrorKind::TooLarge);
}

TEST(Decode, HugeLengthPrefixDoesNotAllocate) {
  // body 13 (Error) claiming 2^62 bytes
  auto r = decode<v1::ServerFrame>(unhex("6a 80 80 80 80 80 80 80 80 40"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DecodeErrorKind::Truncated);
}

TEST(DebugText, ShowsNoSecrets) {
  v1::ClientFrame f;
  f.set_request_id(3);
  auto* h = f.mutable_hello();
  h->set_device_token("secret-device-token");
  h->mutable_client()->set_platform("linux");
  const std::string t = debug_text(f);
  EXPECT_EQ(t.find("secret-device-token"), std::string::npos);
  EXPECT_NE(t.find("device_token: <19 chars>"), std::string::npos) << t;
  EXPECT_NE(t.find("platform: \"linux\""), std::string::npos) << t;

  v1::ServerFrame s;
  auto* turn = s.mutable_turn_credentials();
  auto* ice = turn->add_ice_servers();
  ice->add_urls("turn:relay.example:3478");
  ice->set_username("user-123");
  ice->set_credential("turn-password");
  const std::string st = debug_text(s);
  EXPECT_EQ(st.find("turn-password"), std::string::npos) << st;
  EXPECT_EQ(st.find("user-123"), std::string::npos) << st;

  v1::Content c;
  c.mutable_own_key_share()->set_x25519_secret(std::string(32, 'K'));
  const std::string ct = debug_text(c);
  EXPECT_NE(ct.find("x25519_secret: <32 bytes>"), std::string::npos) << ct;
  EXPECT_EQ(ct.find("KKKK"), std::string::npos);
}

TEST(DebugText, LongOutputIsCutOnACharacter) {
  v1::GroupControl g;
  auto* members = g.mutable_group_set_members();
  for (int i = 0; i < 16; ++i) members->add_add_user_ids(std::string(200, 'u') + "\xC3\xA9");
  for (int i = 0; i < 16; ++i) members->add_remove_user_ids(std::string(127, 'r') + "\xC3\xA9");
  const std::string t = debug_text(g);
  EXPECT_LE(t.size(), 4096u + 3);
  EXPECT_TRUE(t.ends_with("...")) << t.substr(t.size() - 20);
  EXPECT_TRUE(text::valid_utf8(t));
}

TEST(DebugText, VariantNames) {
  v1::ServerFrame s;
  EXPECT_EQ(variant_name(s, "body"), "none");
  s.mutable_hello_ok();
  EXPECT_EQ(variant_name(s, "body"), "HelloOk");
  s.mutable_event();
  EXPECT_EQ(variant_name(s, "body"), "Event");
}

}  // namespace
}  // namespace orlind::proto
