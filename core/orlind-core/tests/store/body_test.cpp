// The stored message body and its nested records: golden JSON and the readers' rejections.

#include "store/body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "store/chat_records.h"
#include "store/outbox_item.h"

namespace orlind::store {
namespace {

// The values differ from one another so that swapped members would show up in the golden text. The
// MIME type is left unset, and the golden text shows it written as an empty string.
StoredVariant variant() {
  StoredVariant v;
  v.quality = MediaQuality::Hd;
  v.blob_id = "b1";
  v.download_token = "t";
  v.size = 10;
  v.encrypted_size = 26;
  v.width = 4;
  v.height = 3;
  v.key = {1, 2};
  v.digest = {255};
  v.source_path = "/m/x.jpg";
  v.uploaded_at_ms = 77;
  v.shared_blob = true;
  return v;
}

// Sets the optional members so that the writer has to emit them, and mixes in zero, false,
// negative and empty values to pin down which of those are still written. Changing a value here
// means changing full_json as well.
Body full_body() {
  Body b;
  b.peer = "g:0123456789abcdef0123456789abcdef";
  b.text = "tab\there \"q\" \\ /\x7f\x01 caf\xc3\xa9";
  b.reply_to = "00000000-0000-4000-8000-000000000001";
  b.quote = StoredQuote{"quoted", false, "bob"};
  StoredAttachment a;
  a.kind = AttachmentKind::Voice;
  a.mime_type = "audio/ogg";
  a.file_name = "v.ogg";
  // The height is not set at all, yet the golden text holds 0 for both dimensions, so a zero size
  // is written and not dropped.
  a.width = 0;
  a.duration_ms = 1500;
  a.thumbnail = std::vector<std::uint8_t>{9};
  a.waveform = std::vector<std::uint8_t>{0, 128};
  a.variants = {variant()};
  a.local_path = "/m/v.ogg";
  a.local_quality = MediaQuality::Original;
  a.source_id = "src";
  a.posted = true;
  a.hd_later = true;
  a.video_note = true;
  a.followers = {"f1"};
  a.follows = "f0";
  b.attachment = a;
  b.buttons = {StoredButton{"yes", "Yes", 1, true}};
  b.sender = "carol";
  b.system = StoredGroupEvent{8, "dave", {"erin"}, "New name", false};
  // A negative start time and a zero duration are both legal and must survive the round trip.
  b.call = CallRecord{{1, 2, 3}, true, CallOutcome::NoAnswer, -5, 0};
  b.view_window_s = 10;
  b.viewed_by = {"frank"};
  b.notice = StoredNotice{6, "gina", 0, 3, "Laptop"};
  b.quote_expired = true;
  b.timer_version = 2;
  b.view_closes_at_ms = -1;
  b.meeting =
      StoredMeeting{1700000000000, 30, -300, "America/New_York", "Sync", "", true, false, true};
  // Set but empty, which differs from unset: the golden text has "speak":"", whereas an unset
  // member leaves no key.
  b.speak = "";
  // The accuracy must be written in float precision as 0.1. Widened to double first, it would come
  // out as 0.10000000149011612.
  b.location = StoredLocation{51.5, -0.125, 0.1f, 0, false, "Here"};
  b.contact = StoredContact{"", "Hal", "+15550100"};
  b.poll = StoredPoll{"Lunch?", {"Pizza", "Soup"}, false};
  b.checklist = StoredChecklist{"", {"a", "b"}, {}};
  // An engaged optional holding no bytes is written as [], so the reader can tell it from a body
  // without the member.
  b.unsupported = std::vector<std::uint8_t>{};
  b.thread_root = "00000000-0000-4000-8000-000000000002";
  b.topic_id = "0123456789abcdef0123456789abcdef";
  b.author_display = "Ivy";
  return b;
}

// The text is compared byte for byte, so the order of the members is part of the stored form. The
// pieces with hex escapes are ordinary literals because raw strings do not process escapes.
constexpr const char* full_json =
    R"({"peer":"g:0123456789abcdef0123456789abcdef","text":"tab\there \"q\" \\ /)"
    "\x7f"
    R"(\u0001 caf)"
    "\xc3\xa9"
    R"(","reply_to":"00000000-0000-4000-8000-000000000001","quote":{"text":"quoted","outgoing":false,"author":"bob"},)"
    R"("attachment":{"kind":"Voice","mime_type":"audio/ogg","file_name":"v.ogg","width":0,"height":0,)"
    R"("duration_ms":1500,"thumbnail":[9],"waveform":[0,128],"variants":[{"quality":"Hd","blob_id":"b1",)"
    R"("download_token":"t","size":10,"encrypted_size":26,"width":4,"height":3,"key":[1,2],"digest":[255],)"
    R"("mime_type":"","source_path":"/m/x.jpg","uploaded_at_ms":77,"shared_blob":true}],"local_path":"/m/v.ogg",)"
    R"("local_quality":"Original","source_id":"src","posted":true,"hd_later":true,"video_note":true,)"
    R"("followers":["f1"],"follows":"f0"},"buttons":[{"id":"yes","label":"Yes","style":1,"pressed":true}],)"
    R"("sender":"carol","system":{"kind":8,"actor":"dave","targets":["erin"],"new_name":"New name","admin":false},)"
    R"("call":{"call_id":[1,2,3],"outgoing":true,"outcome":"NoAnswer","started_at_ms":-5,"duration_s":0},)"
    R"("view_window_s":10,"viewed_by":["frank"],"notice":{"kind":6,"actor":"gina","expires_in_s":0,)"
    R"("device_id":3,"device_label":"Laptop"},"quote_expired":true,"timer_version":2,"view_closes_at_ms":-1,)"
    R"("meeting":{"starts_at_ms":1700000000000,"duration_min":30,"tz_offset_min":-300,)"
    R"("tz_name":"America/New_York","topic":"Sync","agenda":"","cancelled":true,"conference":false,"video":true},)"
    R"("speak":"","location":{"lat":51.5,"lon":-0.125,"accuracy_m":0.1,"live_until_ms":0,"stopped":false,)"
    R"("title":"Here"},"contact":{"user_id":"","name":"Hal","phone":"+15550100"},)"
    R"("poll":{"question":"Lunch?","options":["Pizza","Soup"],"closed":false},)"
    R"("checklist":{"title":"","items":["a","b"],"done":[]},"unsupported":[],)"
    R"("thread_root":"00000000-0000-4000-8000-000000000002","topic_id":"0123456789abcdef0123456789abcdef",)"
    R"("author_display":"Ivy"})";

// Goes from record to text, back to a record and to text again. The second text also catches a
// member that the reader loses and the equality operator does not compare.
TEST(StoredBody, GoldenJsonOfEveryRecordKind) {
  const Body body = full_body();
  ASSERT_EQ(body.to_json(), std::optional<std::string>(full_json));
  auto back = Body::from_json(full_json);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, body);
  EXPECT_EQ(back->to_json(), std::optional<std::string>(full_json));
}

// Members at their defaults are left out, but an empty text is still written, because the reader
// refuses a body without peer or text.
TEST(StoredBody, PlainTextMessageIsPeerAndText) {
  Body b;
  b.peer = "alice";
  EXPECT_EQ(b.to_json(), std::optional<std::string>(R"({"peer":"alice","text":""})"));
  auto back = Body::from_json(R"({"peer":"alice","text":""})");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, b);
}

TEST(StoredBody, OtherRecordsGolden) {
  // The content is written as base64: bytes 01 02 split into the six-bit groups 0, 16 and 8, which
  // gives "AQI=". An empty salt is still written, while empty recipients and own keys are left
  // out. The older form below has no salt member and reads as an empty one.
  OutboxItem item{"bob", {1, 2}, true, false, {}, {}, {}};
  EXPECT_EQ(
      item.to_json(),
      R"({"peer_user_id":"bob","content":"AQI=","sync_own_devices":true,"urgent":false,"salt":[]})");
  // Items written before schema step 18 hold the content as an array of numbers.
  EXPECT_EQ(OutboxItem::from_json(
                R"({"peer_user_id":"bob","content":[1,2],"sync_own_devices":true,"urgent":false})"),
            item);
  item.recipients = {"r"};
  // The second key is empty and has to keep its place in the list, giving [[7],[]].
  item.own_keys = {{7}, {}};
  EXPECT_EQ(
      item.to_json(),
      R"({"peer_user_id":"bob","content":"AQI=","sync_own_devices":true,"urgent":false,"salt":[],)"
      R"("recipients":["r"],"own_keys":[[7],[]]})");
  EXPECT_EQ(OutboxItem::from_json(item.to_json()), item);

  const StoredPin pin{"m1", 5, "alice"};
  EXPECT_EQ(pin.to_json(), R"({"message_id":"m1","at_ms":5,"actor":"alice"})");
  // The array form is read by position, and white space around the value is allowed.
  EXPECT_EQ(StoredPin::from_json(R"( ["m1",5,"alice"] )"), pin);
  // The object form is read by name, so the order of the members is free and the unknown key x is
  // skipped.
  EXPECT_EQ(StoredPin::from_json(R"({"actor":"alice","at_ms":5,"message_id":"m1","x":1})"), pin);
}

// Each case is a text the reader must accept, with a check of what the missing, null or unusual
// members turn into. Some checks write the body again to show which members then disappear.
TEST(StoredBody, AbsentMembersTakeTheirDefaults) {
  struct Case {
    const char* name;
    const char* json;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*check)(const Body&);
  } cases[] = {
      {"nulls read as unset",
       R"({"peer":"p","text":"t","reply_to":null,"quote":null,"attachment":null,"system":null,"speak":null,"unsupported":null})",
       [](const Body& b) {
         EXPECT_FALSE(b.reply_to || b.quote || b.attachment || b.system || b.speak ||
                      b.unsupported);
       }},
      {"spelled-out defaults",
       R"({"peer":"p","text":"t","view_window_s":0,"timer_version":0,"quote_expired":false,"buttons":[]})",
       [](const Body& b) {
         // Defaults that were spelled out in the input are dropped on writing, so both spellings
         // end up as the same stored text.
         EXPECT_EQ(b.to_json(), std::optional<std::string>(R"({"peer":"p","text":"t"})"));
       }},
      {"unknown keys skipped", R"({"later":{"a":[1,{"b":null}]},"peer":"p","Peer":"x","text":"t"})",
       [](const Body& b) {
         // Key names are case-sensitive: "Peer" counts as unknown and is skipped, so it neither
         // replaces "peer" nor counts as its duplicate. The nested value under "later" is skipped
         // whole.
         EXPECT_EQ(b.to_json(), std::optional<std::string>(R"({"peer":"p","text":"t"})"));
       }},
      {"trailing white space", "{\"peer\":\"p\",\"text\":\"t\"} \t\r\n",
       [](const Body& b) { EXPECT_EQ(b.peer, "p"); }},
      {"notice without device",
       R"({"peer":"p","text":"","notice":{"kind":9,"actor":"a","device_id":0,"device_label":""}})",
       [](const Body& b) {
         EXPECT_EQ(b.notice, (StoredNotice{9, "a", 0, 0, ""}));
         // The zero device id and the empty label vanish on writing, but the zero expiry is kept.
         EXPECT_EQ(
             b.to_json(),
             std::optional<std::string>(
                 R"({"peer":"p","text":"","notice":{"kind":9,"actor":"a","expires_in_s":0}})"));
       }},
      {"meeting minimal",
       R"({"peer":"p","text":"","meeting":{"starts_at_ms":1,"duration_min":2,"tz_offset_min":3,"topic":"x"}})",
       [](const Body& b) {
         EXPECT_EQ(b.meeting, (StoredMeeting{1, 2, 3, "", "x", "", false, false, false}));
       }},
      {"location minimal", R"({"peer":"p","text":"","location":{"lat":1,"lon":-0.0}})",
       [](const Body& b) {
         // A whole number is accepted for a coordinate. The longitude is read from -0.0 and
         // matches because positive and negative zero compare equal.
         EXPECT_EQ(b.location, (StoredLocation{1, 0.0, 0, 0, false, ""}));
       }},
      {"contact name only", R"({"peer":"p","text":"","contact":{"name":"n"}})",
       [](const Body& b) {
         EXPECT_EQ(b.contact, (StoredContact{"", "n", ""}));
       }},
      {"checklist as array", R"({"peer":"p","text":"","checklist":["t",["i"]]})",
       [](const Body& b) {
         // The array has two elements, title and items, and the missing last one reads as an empty
         // list.
         EXPECT_EQ(b.checklist, (StoredChecklist{"t", {"i"}, {}}));
       }},
      {"quote as array", R"({"peer":"p","text":"","quote":["q",true]})",
       [](const Body& b) {
         // The author is the third position and may be missing. It then reads as unset and not as
         // an empty string.
         EXPECT_EQ(b.quote, (StoredQuote{"q", true, std::nullopt}));
       }},
      {"button defaults and odd style",
       R"({"peer":"p","text":"","buttons":[{"id":"a","label":"A"},{"id":"b","label":"B","style":3}]})",
       [](const Body& b) {
         // A missing style reads as 0 and a missing pressed flag as false. The style number is
         // kept as given.
         EXPECT_EQ(b.buttons,
                   (std::vector<StoredButton>{{"a", "A", 0, false}, {"b", "B", 3, false}}));
       }},
      {"group event kind outside the table",
       R"({"peer":"p","text":"","system":{"kind":12,"actor":"a"}})",
       [](const Body& b) {
         // The number is stored as read and not checked against known kinds, so such a line still
         // loads.
         EXPECT_EQ(b.system->kind, 12);
         EXPECT_FALSE(b.system->admin) << "a line stored before the field reads without it";
       }},
      {"outcome as one-key object",
       R"({"peer":"p","text":"","call":{"call_id":[],"outgoing":false,"outcome":{"Busy":null},"started_at_ms":0,"duration_s":0}})",
       [](const Body& b) { EXPECT_EQ(b.call->outcome, CallOutcome::Busy); }},
      {"attachment optional members null, no encodings",
       R"({"peer":"p","text":"","attachment":{"kind":"File","mime_type":"x","file_name":null,"thumbnail":null,"variants":[],"video_note":false,"followers":[]}})",
       [](const Body& b) {
         EXPECT_FALSE(b.attachment->file_name);
         EXPECT_TRUE(b.attachment->variants.empty());
       }},
      {"largest size",
       R"({"peer":"p","text":"","attachment":{"kind":"Image","mime_type":"x","variants":[{"quality":{"Low":null},"size":18446744073709551615,"encrypted_size":0,"key":[],"digest":[]}]}})",
       [](const Body& b) {
         // This is 2^64 - 1. Reading it through a double would round it up to 2^64, which no
         // longer fits, so the reader must parse it as an integer.
         EXPECT_EQ(b.attachment->variants[0].size, std::numeric_limits<std::uint64_t>::max());
       }},
  };
  for (const auto& c : cases) {
    // Names the case in failure output, since the assertions below are shared by the whole table.
    SCOPED_TRACE(c.name);
    auto b = Body::from_json(c.json);
    // A refused text ends the whole test here, because the check may not run on an empty result.
    ASSERT_TRUE(b);
    c.check(*b);
  }
}

// Texts the reader must refuse as a whole, not repair. Repeated keys are refused even when both
// values agree, and so is anything but white space after the closing brace. The array form
// accepted for some nested records is not accepted for the body itself.
TEST(StoredBody, ReaderRejectionTable) {
  // Several numbers sit one past a limit: 256 for a byte, 4294967296 for 32 bits and
  // 9223372036854775808 for a signed 64-bit time. Integers may not be written as 1.0 or 1e1, even
  // though the value is whole. Null is refused for lists, counters and flags, although optional
  // members accept it. Enum names must match exactly, so "image" and "HD" fail.
  const char* cases[] = {
      // top level
      "",
      "[]",
      R"(["p","t"])",
      "null",
      R"({"text":"t"})",
      R"({"peer":"p"})",
      R"({"peer":"p","text":"t","text":"t"})",
      R"({"peer":null,"text":"t"})",
      R"({"peer":"p","text":"t"} {})",
      R"({"peer":"p","text":"t"}x)",
      R"({"peer":"p","text":"t",})",
      R"({"peer":"p","text":"\ud800"})",
      "{\"peer\":\"p\",\"text\":\"\xff\"}",
      // top-level fields
      R"({"peer":"p","text":"t","buttons":null})",
      R"({"peer":"p","text":"t","viewed_by":null})",
      R"({"peer":"p","text":"t","view_window_s":null})",
      R"({"peer":"p","text":"t","quote_expired":null})",
      R"({"peer":"p","text":"t","timer_version":null})",
      R"({"peer":"p","text":"t","view_window_s":4294967296})",
      R"({"peer":"p","text":"t","view_window_s":-1})",
      R"({"peer":"p","text":"t","view_window_s":1.0})",
      R"({"peer":"p","text":"t","view_window_s":1e1})",
      R"({"peer":"p","text":"t","viewed_by":[1]})",
      R"({"peer":"p","text":"t","unsupported":[256]})",
      R"({"peer":"p","text":"t","unsupported":"ab"})",
      R"({"peer":"p","text":"t","view_closes_at_ms":9223372036854775808})",
      // nested records
      R"({"peer":"p","text":"t","quote":{}})",
      R"({"peer":"p","text":"t","quote":["q"]})",
      R"({"peer":"p","text":"t","quote":["q",true,"a","x"]})",
      R"({"peer":"p","text":"t","quote":"q"})",
      R"({"peer":"p","text":"t","quote":{"text":"a","text":"a","outgoing":true}})",
      R"({"peer":"p","text":"t","buttons":[{"id":"a","label":"A","style":256}]})",
      R"({"peer":"p","text":"t","buttons":[{"id":"a","label":"A","style":-1}]})",
      R"({"peer":"p","text":"t","system":{"kind":1.5,"actor":"a"}})",
      R"({"peer":"p","text":"t","call":{"call_id":[256],"outgoing":true,"outcome":"Busy","started_at_ms":0,"duration_s":0}})",
      R"({"peer":"p","text":"t","call":{"call_id":[],"outgoing":true,"outcome":"canceled","started_at_ms":0,"duration_s":0}})",
      R"({"peer":"p","text":"t","call":{"call_id":[],"outgoing":true,"outcome":"Cancelled","started_at_ms":0,"duration_s":0}})",
      R"({"peer":"p","text":"t","call":{"call_id":[],"outgoing":true,"outcome":"","started_at_ms":0,"duration_s":0}})",
      R"({"peer":"p","text":"t","call":{"call_id":[],"outgoing":true,"outcome":{"Busy":1},"started_at_ms":0,"duration_s":0}})",
      R"({"peer":"p","text":"t","call":{"call_id":[],"outgoing":true,"outcome":"Busy","started_at_ms":null,"duration_s":0}})",
      R"({"peer":"p","text":"t","call":{"call_id":[],"outgoing":true,"outcome":"Busy","started_at_ms":0,"duration_s":-1}})",
      R"({"peer":"p","text":"t","call":{"call_id":[],"outgoing":true,"outcome":"Busy","started_at_ms":0,"duration_s":4294967296}})",
      R"({"peer":"p","text":"t","notice":{"kind":300,"actor":"a"}})",
      R"({"peer":"p","text":"t","notice":{"kind":-1,"actor":"a"}})",
      R"({"peer":"p","text":"t","meeting":{"starts_at_ms":1,"duration_min":2,"tz_offset_min":3}})",
      R"({"peer":"p","text":"t","location":{"lat":null,"lon":1}})",
      R"({"peer":"p","text":"t","location":{"lon":1}})",
      R"({"peer":"p","text":"t","contact":{"phone":"1"}})",
      R"({"peer":"p","text":"t","poll":["q"]})",
      R"({"peer":"p","text":"t","poll":{"question":"q","options":"a"}})",
      R"({"peer":"p","text":"t","checklist":{"title":"t"}})",
      R"({"peer":"p","text":"t","checklist":{"items":[],"done":[-1]}})",
      R"({"peer":"p","text":"t","attachment":{"kind":"image","mime_type":"x","variants":[]}})",
      R"({"peer":"p","text":"t","attachment":{"kind":"File","mime_type":"x"}})",
      R"({"peer":"p","text":"t","attachment":{"kind":"File","mime_type":"x","variants":[],"local_quality":"HD"}})",
      R"({"peer":"p","text":"t","attachment":{"kind":"File","mime_type":"x","variants":[],"posted":null}})",
      R"({"peer":"p","text":"t","attachment":{"kind":"File","mime_type":"x","variants":[],"width":-1}})",
      R"({"peer":"p","text":"t","attachment":{"kind":"File","mime_type":"x","variants":[],"width":4294967296}})",
      R"({"peer":"p","text":"t","attachment":{"kind":"File","mime_type":"x","variants":[],"kind":"File"}})",
      R"({"peer":"p","text":"t","attachment":{"kind":"File","mime_type":"x","variants":[{"quality":"Low","size":1,"encrypted_size":1,"key":[],"digest":[],"uploaded_at_ms":null}]}})",
      R"({"peer":"p","text":"t","attachment":{"kind":"File","mime_type":"x","variants":[{"quality":"Low","size":1,"encrypted_size":1,"key":[]}]}})",
      R"({"peer":"p","text":"t","attachment":"File"})",
  };
  // The offending text is printed on failure, since the entries have no names.
  for (const char* json : cases) EXPECT_FALSE(Body::from_json(json)) << json;
}

// JSON has no notation for NaN or infinity, so the writer gives back no text at all instead of one
// the reader would refuse.
TEST(StoredBody, NonFiniteLocationHasNoStoredForm) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    Body b;
    b.peer = "p";
    b.location = StoredLocation{bad, 0, 0, 0, false, ""};
    EXPECT_FALSE(b.to_json());
    // The cast to float keeps NaN and infinity as they are. The writer refuses a bad accuracy just
    // like a bad position, so a caller that wants to tolerate one has to replace it first.
    b.location = StoredLocation{0, 0, static_cast<float>(bad), 0, false, ""};
    EXPECT_FALSE(b.to_json());
  }
  // NaN equals nothing, itself included; 0.0 equals -0.0.
  const StoredLocation nan_loc{std::nan(""), 0, 0, 0, false, ""};
  // Equality must follow floating-point rules. A comparison of raw bytes would call this value
  // equal to itself and would tell the two zeros in the next check apart.
  EXPECT_FALSE(nan_loc == nan_loc);
  EXPECT_EQ((StoredLocation{0.0, 1, 0, 0, false, ""}), (StoredLocation{-0.0, 1, 0, 0, false, ""}));
  // The order of the options is part of a poll's identity.
  EXPECT_NE((StoredPoll{"q", {"a", "b"}, false}), (StoredPoll{"q", {"b", "a"}, false}));
}

// The reader refuses invalid UTF-8, so copying the bytes through would produce a row that cannot
// be loaded again. The writer replaces them, and the change is permanent.
TEST(StoredBody, InvalidUtf8TextIsWrittenReadably) {
  Body b;
  b.peer = "p";
  b.text = "ok \xff\xfe end";
  auto json = b.to_json();
  ASSERT_TRUE(json);
  auto back = Body::from_json(*json);
  ASSERT_TRUE(back);
  // Each of the two bad bytes becomes its own U+FFFD, three bytes long, so the text grows from 9
  // to 13 bytes.
  EXPECT_EQ(back->text, "ok \xef\xbf\xbd\xef\xbf\xbd end");
}

}  // namespace
}  // namespace orlind::store
