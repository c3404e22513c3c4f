// The content container: chat references and what happens to bodies a receiver lacks.
#include "proto/content.h"

#include <gtest/gtest.h>

#include "content.pb.h"
#include "conversation.pb.h"
#include "proto/hex.h"
#include "proto/codec.h"
#include "proto/conversation.h"

namespace orlind::proto {
namespace {

using testing::unhex;

// The same group id in its two forms: 16 raw bytes as sent, and "g:" with 32 lowercase hex digits
// as used for chats.
const std::string kGroupBytes = unhex("00112233445566778899aabbccddeeff");
const std::string kGroupChat = "g:00112233445566778899aabbccddeeff";

TEST(ConversationRef, FromChatIds) {
  const auto group = conversation_for_chat(kGroupChat);
  ASSERT_EQ(group.target_case(), v1::ConversationRef::kGroupId);
  EXPECT_EQ(group.group_id(), kGroupBytes);
  // Uppercase digits are read too and lead to the same bytes.
  EXPECT_EQ(conversation_for_chat("g:00112233445566778899AABBCCDDEEFF").group_id(), kGroupBytes);
  // Whatever doesn't have the exact group form is taken as a user id and passed on unchanged, even
  // a group-like text that is too short or has a wrong digit.
  for (const char* id : {"alice", "g:0011", "g:zz112233445566778899aabbccddeeff", ""}) {
    const auto r = conversation_for_chat(id);
    EXPECT_EQ(r.target_case(), v1::ConversationRef::kUserId) << id;
    EXPECT_EQ(r.user_id(), id);
  }
}

// The way back can fail: no target, an empty user id, or a group id of 15 or 17 bytes gives no
// chat. Setting one target replaces the other, so a single object serves for all the cases.
TEST(ConversationRef, ToChatIds) {
  v1::ConversationRef r;
  EXPECT_EQ(chat_for_conversation(r), std::nullopt);
  EXPECT_EQ(chat_for_conversation(nullptr), std::nullopt);
  r.set_user_id("bob");
  EXPECT_EQ(chat_for_conversation(r), "bob");
  r.set_user_id("");
  EXPECT_EQ(chat_for_conversation(r), std::nullopt);
  r.set_group_id(kGroupBytes);
  EXPECT_EQ(chat_for_conversation(r), kGroupChat);
  r.set_group_id(kGroupBytes.substr(1));
  EXPECT_EQ(chat_for_conversation(r), std::nullopt);
  r.set_group_id(kGroupBytes + "x");
  EXPECT_EQ(chat_for_conversation(r), std::nullopt);
}

// 08 is the tag of field 1 as a varint, 01 its value. No other field is written.
TEST(Content, SendersWriteVersionOne) { EXPECT_EQ(testing::hex(encode(new_content())), "08 01"); }

// Scans the raw bytes by field number. A tag is the number times 8 plus the wire type, so f2 01
// decodes to 242 = 30 * 8 + 2, field 30 with a length.
TEST(UnknownBodyScan, FieldNumbersOutside1To4) {
  EXPECT_FALSE(has_unknown_body_field(""));
  EXPECT_FALSE(has_unknown_body_field(unhex("08 01 12 01 41 18 01 22 00")));
  EXPECT_TRUE(has_unknown_body_field(unhex("08 01 f2 01 00")));    // field 30
  EXPECT_TRUE(has_unknown_body_field(unhex("92 05 00")));          // field 82
  EXPECT_TRUE(has_unknown_body_field(unhex("08 01 f2 01 7f")));    // value cut, number read
  // Field 2 claims 127 bytes that aren't there, so the scan stops and doesn't reach field 30.
  EXPECT_FALSE(has_unknown_body_field(unhex("12 7f 41 f2 01 00")));  // malformed before it
}

// The bytes are kept when the parsed content has no body, a payment, or a chat message without an
// inner body. The body is a oneof, so each mutable call for another variant replaces the one
// before it.
TEST(KeepsBytes, UnsetPaymentAndBodilessChatMessages) {
  v1::Content c;
  EXPECT_TRUE(keeps_received_bytes(c));
  c.mutable_payment_request();
  EXPECT_TRUE(keeps_received_bytes(c));
  c.mutable_chat_message();
  EXPECT_TRUE(keeps_received_bytes(c));
  c.mutable_chat_message()->mutable_text();
  EXPECT_FALSE(keeps_received_bytes(c));
  // The same rule looks inside a bot message: its chat message has no body either.
  c.mutable_bot_message()->mutable_message();
  EXPECT_TRUE(keeps_received_bytes(c));
  c.mutable_typing();
  EXPECT_FALSE(keeps_received_bytes(c));
}

// Keeps the parsed content together with the bytes it came from, because decide_unknown_content
// takes both.
struct Received {
  v1::Content content;
  std::string bytes;
};

Received received(const std::string& bytes) {
  auto c = decode<v1::Content>(bytes);
  EXPECT_TRUE(c) << c.error().message;
  return {*c, bytes};
}

// Describes bob writing to alice. The callback copies in_group, so it stays valid after this
// function returns, and it says yes for the one test group alone.
UnknownContentContext peer(bool in_group = true) {
  UnknownContentContext ctx;
  ctx.sender_user_id = "bob";
  ctx.own_user_id = "alice";
  ctx.both_in_group = [in_group](std::string_view chat) { return in_group && chat == kGroupChat; };
  return ctx;
}

TEST(UnknownContent, UnknownVariantBecomesPlaceholder) {
  // Version 1, then field 30 with two bytes. No conversation is named, so the placeholder goes to
  // the sender's chat.
  const auto r = received(unhex("08 01 f2 01 02 aa bb"));
  auto d = decide_unknown_content(r.content, r.bytes, peer());
  EXPECT_EQ(d.action, UnknownContentAction::StorePlaceholder);
  EXPECT_EQ(d.chat_id, "bob");
  EXPECT_EQ(d.text, "");

  auto quiet = r;
  // The bytes are left as they were, so the flag is read from the parsed content.
  quiet.content.set_quiet_if_unknown(true);
  EXPECT_EQ(decide_unknown_content(quiet.content, quiet.bytes, peer()).action,
            UnknownContentAction::Drop);
  auto own = peer();
  // Content from one's own account and content reaching a bot leave no placeholder behind.
  own.from_own_account = true;
  EXPECT_EQ(decide_unknown_content(r.content, r.bytes, own).action, UnknownContentAction::Drop);
  auto bot = peer();
  bot.bot_mode = true;
  EXPECT_EQ(decide_unknown_content(r.content, r.bytes, bot).action, UnknownContentAction::Drop);
}

TEST(UnknownContent, FallbackTextIsAnOrdinaryMessage) {
  // fallback "hi", quiet, conversation naming a group, unknown field 30
  auto r = received(unhex("12 02 68 69 18 01 22 12 12 10") + kGroupBytes + unhex("f2 01 00"));
  // The fallback text wins over the quiet flag, and it goes to the sender's chat although the
  // content names a group; placeholders are the ones that follow the conversation.
  auto d = decide_unknown_content(r.content, r.bytes, peer());
  EXPECT_EQ(d.action, UnknownContentAction::StoreText);
  EXPECT_EQ(d.chat_id, "bob");
  EXPECT_EQ(d.text, "hi");
}

TEST(UnknownContent, HeaderOnlyYieldsNothing) {
  // Version, quiet flag and an empty conversation are all known fields, so there is no unknown
  // body to show.
  const auto r = received(unhex("08 01 18 00 22 00"));
  EXPECT_EQ(decide_unknown_content(r.content, r.bytes, peer()).action, UnknownContentAction::Drop);
}

TEST(UnknownContent, PaymentsArePlaceholdersCutTo4096) {
  v1::Content c = new_content();
  std::string text;
  // Each sign takes three bytes, so the cut counts characters: 4096 of them make 12288 bytes, and
  // no sign is split.
  for (int i = 0; i < 5000; ++i) text += "\xE2\x82\xAC";  // €
  c.set_fallback_text(text);
  // A payment stays a placeholder even with fallback text, which just becomes its text.
  c.mutable_payment_request()->set_amount("5");
  auto d = decide_unknown_content(c, encode(c), peer());
  EXPECT_EQ(d.action, UnknownContentAction::StorePlaceholder);
  EXPECT_EQ(d.text.size(), 4096u * 3);
  // The chat message replaces the payment. It is a known body, even with nothing in it, so the
  // function leaves it alone.
  c.mutable_chat_message();
  EXPECT_EQ(decide_unknown_content(c, encode(c), peer()).action, UnknownContentAction::NotUnknown);
}

TEST(UnknownContent, PlaceholderChat) {
  auto with_ref = [](v1::ConversationRef ref) {
    v1::Content c = new_content();
    *c.mutable_conversation() = std::move(ref);
    c.mutable_payment_receipt();
    return c;
  };
  v1::ConversationRef group;
  group.set_group_id(kGroupBytes);
  // No bytes are needed here, since a payment is recognised from the parsed content.
  auto d = decide_unknown_content(with_ref(group), "", peer(true));
  EXPECT_EQ(d.action, UnknownContentAction::StorePlaceholder);
  EXPECT_EQ(d.chat_id, kGroupChat);
  // Without shared membership the placeholder is dropped and doesn't move to bob's chat.
  EXPECT_EQ(decide_unknown_content(with_ref(group), "", peer(false)).action,
            UnknownContentAction::Drop);

  v1::ConversationRef short_group;
  // A malformed group id names no chat, so the placeholder falls back to the sender's, unlike a
  // valid group without shared membership.
  short_group.set_group_id(kGroupBytes.substr(0, 15));
  EXPECT_EQ(decide_unknown_content(with_ref(short_group), "", peer()).chat_id, "bob");

  // In a chat between two, either of them may be named; both mean the chat with bob.
  for (const char* user : {"alice", "bob"}) {
    v1::ConversationRef u;
    u.set_user_id(user);
    EXPECT_EQ(decide_unknown_content(with_ref(u), "", peer()).chat_id, "bob") << user;
  }
  // A third person belongs to neither side, and bob must not be able to place content in alice's
  // chat with carol.
  v1::ConversationRef third;
  third.set_user_id("carol");
  EXPECT_EQ(decide_unknown_content(with_ref(third), "", peer()).action,
            UnknownContentAction::Drop);
}

}  // namespace
}  // namespace orlind::proto
