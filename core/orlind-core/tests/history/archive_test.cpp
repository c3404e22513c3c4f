// History archive lines: every kind written and read back, and hostile lines refused whole.
#include "messenger/features/history/archive.h"

#include <gtest/gtest.h>

namespace orlind::messenger::history {
namespace {

// The round trip compares whole records, so a field left at its default here would hide a writer
// that drops it. A field added to the message needs a value of its own in this function to be
// covered.
ArchivedMessage full_message() {
  ArchivedMessage m;
  m.id = "m1";
  m.chat = "@bob";
  m.outgoing = true;
  // Quotes, a raw newline and a two-byte UTF-8 letter: the writer has to escape the newline, or
  // the record would spill over onto a second line.
  m.text = "hi \"there\"\n\xc3\xa9";
  m.sent_at_ms = -5;
  m.status = 2;
  m.reply_to = "m0";
  m.quote = store::StoredQuote{"quoted", false, std::string("@bob")};
  m.edited_at_ms = 7;
  m.deleted = true;
  ArchivedAttachment a;
  a.stored.kind = store::AttachmentKind::Image;
  a.stored.mime_type = "image/jpeg";
  store::StoredVariant v;
  v.quality = store::MediaQuality::Hd;
  v.blob_id = "b";
  v.size = 10;
  v.encrypted_size = 26;
  v.key = std::vector<std::uint8_t>(32, 1);
  v.digest = std::vector<std::uint8_t>(32, 2);
  a.stored.variants.push_back(v);
  // These three bytes encode to exactly four base64 characters, "/9gA", which the test below looks
  // for in the written line.
  a.thumb = Bytes{0xFF, 0xD8, 0x00};
  // A wave of no bytes, so that an empty byte field also has to survive the round trip.
  a.wave = Bytes{};
  m.attachment = a;
  m.sender = "@me";
  m.reactions = {{"👍", 3, true}};
  return m;
}

TEST(HistoryArchive, EveryKindReadsBackAsWritten) {
  ArchivedContact contact;
  contact.user_id = "@bob";
  contact.phone = "+1";
  contact.avatar = Base64{{1, 2, 3}};
  contact.profile_at_ms = 9;
  ArchivedChat chat;
  chat.chat = "@bob";
  chat.unread = 3;
  chat.read_id = "m0";
  chat.read_at_ms = 4;
  chat.block_screenshots = true;
  const std::vector<Record> records = {Header{1, "@me", 123},
                                       Profile{Base64{{9, 8}}},
                                       contact,
                                       Group{"g:00", Base64{{}}},
                                       full_message(),
                                       chat,
                                       End{1, 1},
                                       Unknown{}};
  for (const auto& r : records) {
    const std::string line = write_line(r);
    SCOPED_TRACE(line);
    // The writer puts the kind first, but the reader does not depend on that: a contact line with
    // "user_id" ahead of "t" is accepted further down.
    ASSERT_TRUE(line.starts_with("{\"t\":\""));
    ASSERT_EQ(line.back(), '\n');
    // The first newline must also be the last byte. The message text holds one of its own, so this
    // fails if it is written unescaped.
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    auto back = read_line(line);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, r);
  }
  // The preview goes as base64 beside the stored attachment's own keys.
  const std::string line = write_line(full_message());
  EXPECT_NE(line.find("\"thumb\":\"/9gA\""), std::string::npos);
  EXPECT_EQ(line.find("\"thumbnail\""), std::string::npos);
}

TEST(HistoryArchive, ReadsWhatOtherWritersLeaveOut) {
  auto contact = read_line(R"({"user_id":"@b","t":"contact"})");
  ASSERT_TRUE(contact);
  ArchivedContact bare;
  // Just the id is set, so the comparison shows that absent contact fields read as the defaults of
  // a fresh struct.
  bare.user_id = "@b";
  EXPECT_EQ(std::get<ArchivedContact>(*contact), bare);
  auto message = read_line(
      R"({"t":"message","id":"m","chat":"@b","outgoing":false,"sent_at_ms":1,"status":1})");
  ASSERT_TRUE(message);
  EXPECT_EQ(std::get<ArchivedMessage>(*message).text, "");
  auto no_thumb =
      read_line(R"({"t":"message","id":"m","chat":"@b","outgoing":false,"sent_at_ms":1,"status":1,)"
                R"("attachment":{"kind":"File","mime_type":"x","variants":[],"thumb":null}})");
  ASSERT_TRUE(no_thumb) << no_thumb.error();
  EXPECT_FALSE(std::get<ArchivedMessage>(*no_thumb).attachment->thumb);
  // A kind the reader does not know is no error: it reads as Unknown, whatever else the object
  // holds, so an archive with extra kinds can still be read.
  for (const auto* line : {R"({"t":"backup_note","x":[1,2]})", R"({"t":"unknown"})"}) {
    auto r = read_line(line);
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::holds_alternative<Unknown>(*r));
  }
}

TEST(HistoryArchive, RefusesHostileLines) {
  // The fields of a message without braces or status. With braces alone it is refused for the
  // missing status; the longer cases add a valid status, so that what follows it is the cause.
  const char* msg = R"("t":"message","id":"m","chat":"@b","outgoing":false,"sent_at_ms":1)";
  // Repeated keys are refused both at the top level and inside the attachment. The numeric cases
  // sit just outside a range: 4294967296 is 2^32, one more than 32 unsigned bits hold, and 256 is
  // one more than a byte holds.
  const std::vector<std::string> bad = {
      "",
      "not json",
      "[\"header\",1]",
      R"({"t":"header","v":1,"user_id":"@me","created_at_ms":1} x)",
      R"({"v":1,"user_id":"@me","created_at_ms":1})",
      R"({"t":"header","t":"end","v":1,"user_id":"@me","created_at_ms":1})",
      R"({"t":"header","v":1,"v":1,"user_id":"@me","created_at_ms":1})",
      R"({"t":"header","v":-1,"user_id":"@me","created_at_ms":1})",
      R"({"t":"header","v":4294967296,"user_id":"@me","created_at_ms":1})",
      R"({"t":"header","v":1,"user_id":5,"created_at_ms":1})",
      R"({"t":7})",
      std::string("{") + msg + "}",  // no status
      std::string("{") + msg + R"(,"status":1,"attachment":{"kind":"File","mime_type":"x"}})",
      std::string("{") + msg +
          R"(,"status":1,"attachment":{"kind":"Sticker","mime_type":"x","variants":[]}})",
      std::string("{") + msg +
          R"(,"status":1,"attachment":{"kind":"File","mime_type":"x","variants":[],"thumb":"AB="}})",
      std::string("{") + msg +
          R"(,"status":1,"attachment":{"kind":"File","mime_type":"x","variants":[],"wave":"A","wave":"A"}})",
      std::string("{") + msg + R"(,"status":1,"view_once":256})",
      R"({"t":"profile","data":"***"})",
      R"({"t":"chat","chat":"@b","unread":-1})",
      R"({"t":"end","chats":1})",
      std::string(200, '['),
  };
  for (const auto& line : bad) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(read_line(line));
  }
}

}  // namespace
}  // namespace orlind::messenger::history
