// Outbox items and the wire content built from stored messages.
#include <gtest/gtest.h>

#include "chat.pb.h"
#include "content.pb.h"
#include "conversation.pb.h"
#include "json/record.h"
#include "messenger/base/outgoing_content.h"
#include "operations.pb.h"
#include "profile.pb.h"
#include "proto/codec.h"
#include "util/uuid.h"

namespace orlind::messenger::outbound {
namespace {

// Turns stored messages, bare bodies and read positions into outbox items and checks the bytes a
// receiver would get. An item holds its content already serialized, so the tests pass it through
// decoded and look at the parsed v1::Content rather than at the input. When parsing fails, decoded
// records a nonfatal failure and returns an empty Content, so the test runs on against default
// fields. The item's own JSON form, in which it is stored and read back, and the grouping of read
// marks are checked without that step.
v1::Content decoded(const store::OutboxItem& item) {
  auto c = proto::decode<v1::Content>(std::span<const std::uint8_t>(item.content));
  EXPECT_TRUE(c);
  return c ? *c : v1::Content{};
}

// The id has to be a real UUID because the wire carries it as raw bytes, and each call makes a new
// one. The peer doubles as the chat: "@bob" is a direct chat, while a "g:" prefix makes it a
// group.
store::StoredMessage message(std::string chat = "@bob", std::string text = "hi") {
  store::StoredMessage m;
  m.id = util::Uuid::now_v7().to_string();
  m.peer = std::move(chat);
  m.text = std::move(text);
  m.outgoing = true;
  m.sent_at = 1'700'000'000'123;
  return m;
}

// No variants are set, so 640 by 480 is the size a test sees whenever no variant supplies its own.
// The MIME type stays the same whatever the kind.
store::StoredAttachment attachment(store::AttachmentKind kind) {
  store::StoredAttachment a;
  a.kind = kind;
  a.mime_type = "image/jpeg";
  a.width = 640;
  a.height = 480;
  return a;
}

TEST(OutboxItemJson, KeysInOrderAndOptionalListsLeftOut) {
  store::OutboxItem item;
  item.peer_user_id = "@bob";
  item.content = {1, 2};
  item.salt = {9};
  // Content is written as Base64 text (bytes 1 and 2 give "AQI=") while salt, also bytes, stays an
  // array of numbers. Empty recipients and own_keys produce no key at all.
  EXPECT_EQ(item.to_json(),
            R"({"peer_user_id":"@bob","content":"AQI=","sync_own_devices":false,"urgent":false,"salt":[9]})");
  item.recipients = {"@a"};
  item.own_keys = {{7, 8}};
  EXPECT_EQ(item.to_json(),
            R"({"peer_user_id":"@bob","content":"AQI=","sync_own_devices":false,"urgent":false,"salt":[9],"recipients":["@a"],"own_keys":[[7,8]]})");
  EXPECT_EQ(store::OutboxItem::from_json(item.to_json()), item);
  // Salt and lists may be missing; the flags may not; junk and doubled keys are refused.
  auto old = store::OutboxItem::from_json(
      R"({"peer_user_id":"@bob","content":[],"sync_own_devices":true,"urgent":false})");
  // Content is a number array here, so the reader takes that form as well as the Base64 text the
  // writer produces.
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->salt.empty());
  // In order: a missing flag, a doubled key, 300 that does not fit in a byte, Base64 of three
  // characters where groups of four are needed, an array instead of an object, empty input and an
  // object cut short.
  for (const char* bad :
       {R"({"peer_user_id":"@bob","content":[],"urgent":false})",
        R"({"peer_user_id":"@bob","peer_user_id":"@x","content":[],"sync_own_devices":true,"urgent":false})",
        R"({"peer_user_id":"@bob","content":[300],"sync_own_devices":true,"urgent":false})",
        R"({"peer_user_id":"@bob","content":"AA=","sync_own_devices":true,"urgent":false})", "[]", "",
        "{"})
    EXPECT_FALSE(store::OutboxItem::from_json(bad)) << bad;
}

TEST(OutboxItem, WrapsOneBodyWithAFreshSalt) {
  v1::Content body;
  body.mutable_receipt()->set_kind(2);
  // Only the body's message part survives: outbox_item sets the version itself and clears this
  // text, which is why the decoded fallback is empty below.
  body.set_fallback_text("dropped");
  const store::OutboxItem a = outbox_item("@bob", body, true, false);
  const store::OutboxItem b = outbox_item("@bob", body, true, false);
  EXPECT_EQ(a.peer_user_id, "@bob");
  EXPECT_TRUE(a.sync_own_devices);
  EXPECT_FALSE(a.urgent);
  EXPECT_EQ(a.salt.size(), 16u);
  // Both items come from the same body and arguments, so only a newly drawn salt can make them
  // differ.
  EXPECT_NE(a.salt, b.salt);
  const v1::Content c = decoded(a);
  EXPECT_EQ(c.version(), 1u);
  EXPECT_EQ(c.fallback_text(), "");
  EXPECT_TRUE(c.has_receipt());
}

TEST(MessageContent, TextWithReplyQuoteAndTimers) {
  store::StoredMessage m = message();
  m.reply_to = util::Uuid::now_v7().to_string();
  // The quote has both an author and the outgoing flag, and the flag wins: the wire names "@me",
  // not "@carol".
  m.quote = store::StoredQuote{"quoted", /*outgoing=*/true, std::string("@carol")};
  m.expires_in = 30;
  m.timer_version = 3;
  // A malformed thread root is left out and the message is still built, so the field arrives
  // empty.
  m.thread_root = "not a uuid";
  m.poll = store::StoredPoll{"Q?", {"a", "b"}, false};
  const store::OutboxItem item = message_outbox_item(m, "@me", std::nullopt);
  EXPECT_EQ(item.peer_user_id, "@bob");
  EXPECT_TRUE(item.sync_own_devices);
  EXPECT_TRUE(item.urgent);
  const v1::ChatMessage cm = decoded(item).chat_message();
  // The wire id is the 16 raw bytes of the UUID, not its 36-character text, so the expected value
  // is built by parsing m.id.
  EXPECT_EQ(cm.message_id(), [&] {
    const auto b = util::Uuid::parse(m.id)->bytes();
    return std::string(b.begin(), b.end());
  }());
  EXPECT_EQ(cm.reply_to().size(), 16u);
  EXPECT_EQ(cm.quote().text(), "quoted");
  EXPECT_EQ(cm.quote().author_user_id(), "@me") << "an outgoing quote names the own user";
  EXPECT_EQ(cm.conversation().user_id(), "@bob");
  EXPECT_EQ(cm.text().text(), "hi");
  EXPECT_EQ(cm.text().poll().options_size(), 2);
  EXPECT_EQ(cm.expires_in_s(), 30u);
  EXPECT_EQ(cm.timer_version(), 3u);
  EXPECT_EQ(cm.sent_at_ms(), m.sent_at);
  EXPECT_TRUE(cm.thread_root().empty());
  EXPECT_EQ(decoded(item).fallback_text(), "");

  // A reply-to that is not a UUID drops reply and quote; a quote without author names the chat.
  m.reply_to = "nope";
  EXPECT_FALSE(decoded(message_outbox_item(m, "@me", std::nullopt)).chat_message().has_quote());
  // With a valid reply-to the quote is sent again. It is not outgoing and has no author, so the
  // peer of the chat, "@bob", is named.
  m.reply_to = util::Uuid::now_v7().to_string();
  m.quote = store::StoredQuote{"q", false, std::nullopt};
  EXPECT_EQ(decoded(message_outbox_item(m, "@me", std::nullopt)).chat_message().quote().author_user_id(),
            "@bob");
}

TEST(MessageContent, GroupChatNamesTheGroup) {
  const store::StoredMessage m = message("g:000102030405060708090a0b0c0d0e0f");
  const v1::ChatMessage cm = decoded(message_outbox_item(m, "@me", std::nullopt)).chat_message();
  ASSERT_EQ(cm.conversation().target_case(), v1::ConversationRef::kGroupId);
  // The 32 hex digits after "g:" become 16 bytes. The explicit length matters because the first
  // byte is zero and would otherwise end the literal at once.
  EXPECT_EQ(cm.conversation().group_id(), std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16));
}

TEST(MessageContent, MediaVariantsAndPreviews) {
  store::StoredMessage m = message("@bob", "");
  m.attachment = attachment(store::AttachmentKind::Image);
  // This variant has no blob id, so it is not sent and its size of 999 is not counted. The
  // attachment then reports size 0 and its own width of 640.
  store::StoredVariant unuploaded;
  unuploaded.quality = store::MediaQuality::Original;
  unuploaded.size = 999;
  m.attachment->variants = {unuploaded};
  v1::Content c = decoded(message_outbox_item(m, "@me", std::nullopt));
  EXPECT_EQ(c.chat_message().attachment().variants_size(), 0);
  EXPECT_EQ(c.chat_message().attachment().size(), 0u);
  EXPECT_EQ(c.chat_message().attachment().width(), 640u);
  EXPECT_EQ(c.chat_message().attachment().kind(), 1);
  EXPECT_EQ(c.fallback_text(), "\xF0\x9F\x93\xB7");

  store::StoredVariant hd1, hd2, low;
  hd1.quality = hd2.quality = store::MediaQuality::Hd;
  low.quality = store::MediaQuality::Low;
  hd1.blob_id = "b1", hd2.blob_id = "b2", low.blob_id = "b0";
  hd1.size = 10, hd2.size = 20, low.size = 1;
  hd1.width = 100, hd2.width = 200;
  m.attachment->variants = {hd1, low, hd2};
  // The leading space is kept in the caption and the preview. The preview adds its own separator,
  // hence two spaces before "hi".
  m.text = " hi";
  c = decoded(message_outbox_item(m, "@me", std::nullopt));
  EXPECT_EQ(c.chat_message().attachment().variants_size(), 3);
  // Qualities are numbered from 1 on the wire, as receivers read them.
  EXPECT_EQ(c.chat_message().attachment().variants(0).quality(), 3);
  EXPECT_EQ(c.chat_message().attachment().variants(1).quality(), 1);
  EXPECT_EQ(c.chat_message().attachment().variants(0).segment_size(), 65536u);
  EXPECT_EQ(c.chat_message().attachment().size(), 20u) << "the later of equal qualities";
  EXPECT_EQ(c.chat_message().attachment().width(), 200u);
  // The top-level numbers come from hd2, the last variant of the best quality. It sets no height,
  // so the attachment's 480 stays.
  EXPECT_EQ(c.chat_message().attachment().height(), 480u);
  EXPECT_EQ(c.chat_message().attachment().caption(), " hi");
  EXPECT_EQ(c.fallback_text(), "\xF0\x9F\x93\xB7  hi");

  // The preview is a prefix for the kind followed by the text, or by the file name when the text
  // is empty or only spaces. With neither, the prefix stands alone with no trailing space.
  struct Case {
    store::AttachmentKind kind;
    std::optional<std::string> file_name;
    std::string text, preview;
  } cases[] = {
      {store::AttachmentKind::File, std::nullopt, "", "\xF0\x9F\x93\x8E"},
      {store::AttachmentKind::File, "a.pdf", "  ", "\xF0\x9F\x93\x8E a.pdf"},
      {store::AttachmentKind::Video, std::nullopt, "look", "\xF0\x9F\x8E\xAC look"},
      {store::AttachmentKind::Voice, "v.ogg", "", "\xF0\x9F\x8E\xA4 v.ogg"},
  };
  for (const auto& k : cases) {
    store::StoredMessage x = message("@bob", k.text);
    x.attachment = attachment(k.kind);
    x.attachment->file_name = k.file_name;
    // The video note flag and the waveform are set for every kind on purpose, to show that only a
    // video keeps the flag and that a voice message travels in voice() instead of attachment().
    x.attachment->video_note = true;
    x.attachment->waveform = std::vector<std::uint8_t>{1, 2};
    const v1::Content got = decoded(message_outbox_item(x, "@me", std::nullopt));
    EXPECT_EQ(got.fallback_text(), k.preview);
    if (k.kind == store::AttachmentKind::Voice) {
      EXPECT_EQ(got.chat_message().voice().waveform(), std::string("\x01\x02"));
      EXPECT_EQ(got.chat_message().voice().audio().kind(), 3);
    } else {
      EXPECT_EQ(got.chat_message().attachment().video_note(), k.kind == store::AttachmentKind::Video);
    }
  }
}

TEST(MessageContent, BotButtonsWrapTheMessage) {
  store::StoredMessage m = message("@bob", "pick");
  m.buttons = {{"1", "A", 0, false}, {"2", "B", 1, false}};
  const v1::Content c = decoded(message_outbox_item(m, "@me", std::nullopt));
  // Buttons move the whole chat message inside bot_message. The fallback then lists the labels in
  // brackets on a line below the text.
  ASSERT_TRUE(c.has_bot_message());
  EXPECT_EQ(c.bot_message().message().text().text(), "pick");
  ASSERT_EQ(c.bot_message().buttons_size(), 2);
  EXPECT_EQ(c.bot_message().buttons(1).style(), 1);
  EXPECT_EQ(c.fallback_text(), "pick\n[A] [B]");
}

TEST(ReadSync, NamesTheChatAndTheLastReadMessage) {
  const std::string id = util::Uuid::now_v7().to_string();
  auto one = read_sync_outbox_item("@me", "@bob", id, 55);
  ASSERT_TRUE(one);
  // The item is addressed to the own user and the chat that was read appears only inside the
  // content. That is also why sync_own_devices is off.
  EXPECT_EQ(one->peer_user_id, "@me");
  EXPECT_FALSE(one->sync_own_devices);
  EXPECT_FALSE(one->urgent);
  const v1::ReadSync rs = decoded(*one).read_sync();
  EXPECT_EQ(rs.conversation().user_id(), "@bob");
  EXPECT_EQ(rs.up_to_message_id().size(), 16u);
  EXPECT_EQ(rs.up_to_ms(), 55);
  auto group = read_sync_outbox_item("@me", "g:000102030405060708090a0b0c0d0e0f", id, 1);
  EXPECT_EQ(decoded(*group).read_sync().conversation().group_id().size(), 16u);
  // An unusable message id yields no item at all, unlike a bad reply-to, which is merely left out
  // of its message.
  EXPECT_FALSE(read_sync_outbox_item("@me", "@bob", "not-a-uuid", 1));
}

TEST(ReadMarks, BytesSkipNonUuidsAndGroupsKeepFirstAppearance) {
  const std::string a = util::Uuid::now_v7().to_string(), b = util::Uuid::now_v7().to_string();
  EXPECT_EQ(uuid_bytes_of({a, "junk", b}).size(), 2u);
  const SenderGroups g = group_by_sender({{"@x", "1"}, {"@y", "2"}, {"@x", "3"}, {"@X", "4"}});
  ASSERT_EQ(g.size(), 3u);
  // The ids "1" and "3" join the entry made when "@x" first appeared, ahead of "@y". Names are
  // compared with case, so "@X" becomes a third group.
  EXPECT_EQ(g[0], (std::pair<std::string, std::vector<std::string>>{"@x", {"1", "3"}}));
  EXPECT_EQ(g[2].first, "@X");
}

}  // namespace
}  // namespace orlind::messenger::outbound
