// Stored forms of received messages, structured items, envelope ids and unknown bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "messenger/base/structured.h"
#include "messenger/base/unsupported.h"
#include "messenger/pipelines/inbound/stored_form.h"

namespace orlind::messenger {
namespace {

// Takes the bytes one by one so that zeros and values above 0x7f survive; a plain C string literal
// would end at its first 0x00, and several cases below contain one.
std::string raw(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(EnvelopeId, DerivedIdsAreStableVersionEightAndDependOnEveryInput) {
  const auto a = engine::envelope_id("salt", "bob", 1);
  EXPECT_EQ(a, engine::envelope_id("salt", "bob", 1));
  EXPECT_NE(a, engine::envelope_id("salt", "bob", 2));
  EXPECT_NE(a, engine::envelope_id("salt", "bo", 1));
  EXPECT_NE(a, engine::envelope_id("salu", "bob", 1));
  // The high half of byte 6 holds the UUID version and the top two bits of byte 8 its variant. An
  // empty user and seq 0 are valid inputs and still give a well-formed id.
  for (const auto& id : {a, engine::envelope_id("s", "", 0)}) {
    EXPECT_EQ(id[6] >> 4, 8);
    EXPECT_EQ(id[8] & 0xC0, 0x80);
  }
  // An empty salt switches derivation off: equal inputs then give two different ids, marked
  // version 7 instead of 8.
  const auto r1 = engine::envelope_id("", "bob", 1), r2 = engine::envelope_id("", "bob", 1);
  EXPECT_NE(r1, r2);
  EXPECT_EQ(r1[6] >> 4, 7);
}

TEST(UnknownBody, OnlyFieldsOutsideTheHeaderCountUpToTheFirstMalformedKey) {
  using C = v1::Content;
  struct Case {
    const char* name;
    std::string bytes;
    bool unknown;
  };
  // A key is field number * 8 + wire type, as a varint. 0x9a 0x06 decodes to 26 + 6 * 128 = 794 =
  // 99 * 8 + 2, so field 99 with a length; 0x9b and 0x9c in its place open and close a group of
  // field 99. 0x08, 0x12 and 0x18 are fields 1, 2 and 3, which belong to the header.
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"header fields", raw({0x08, 0x01, 0x12, 0x01, 'a', 0x18, 0x01}), false},
      {"field 99", raw({0x08, 0x01, 0x9a, 0x06, 0x00}), true},
      {"field 2 then malformed key", raw({0x12, 0x01, 'a', 0xff}), false},
      {"field 0 is malformed", raw({0x00, 0x01, 0x9a, 0x06, 0x00}), false},
      {"wire type 6 is malformed", raw({0x0e, 0x9a, 0x06, 0x00}), false},
      {"truncated value of a body field counts", raw({0x9a, 0x06, 0x05}), true},
      {"group of field 99", raw({0x9b, 0x06, 0x08, 0x01, 0x9c, 0x06}), true},
      {"field 99 inside an unended group", raw({0x0b, 0x9a, 0x06, 0x00}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unsupported_engine::unknown_body(C::BODY_NOT_SET, c.bytes), c.unknown);
  }
  // A body case the parser did recognise decides without the bytes: a payment request counts as
  // unknown even with none given, a chat message does not even when field 99 follows. With no body
  // set and no bytes there is nothing to go by, so the answer is false.
  EXPECT_TRUE(unsupported_engine::unknown_body(C::kPaymentRequest, std::nullopt));
  EXPECT_FALSE(unsupported_engine::unknown_body(C::kChatMessage, raw({0x9a, 0x06, 0x00})));
  EXPECT_FALSE(unsupported_engine::unknown_body(C::BODY_NOT_SET, std::nullopt));
  // A hostile nest of groups stops at the depth limit instead of exhausting the stack.
  std::string deep;
  // 0x0b opens field 1 as a group, so this nests 100,000 groups that never end. Field 1 is a
  // header field, so the groups themselves do not count as an unknown body.
  for (int i = 0; i < 100000; ++i) deep += raw({0x0b});
  EXPECT_FALSE(unsupported_engine::unknown_body(C::BODY_NOT_SET, deep));

  v1::Content edit;
  // The variable holds a receipt, a body that is complete as parsed. Content with no body, and a
  // chat message whose own body is missing, are the two shapes below for which the raw bytes may
  // still be needed.
  edit.mutable_receipt();
  EXPECT_FALSE(unsupported_engine::may_need_raw(edit));
  v1::Content none;
  EXPECT_TRUE(unsupported_engine::may_need_raw(none));
  v1::Content bodyless_chat;
  bodyless_chat.mutable_chat_message();
  EXPECT_TRUE(unsupported_engine::may_need_raw(bodyless_chat));
}

TEST(StoredForm, IdsFallBackToTheEnvelopeThenToANewUuid) {
  EXPECT_EQ(message_id(std::string(16, '\x01'), ""), "01010101-0101-0101-0101-010101010101");
  // Fifteen bytes are not a UUID, so the second argument, the envelope's id, takes over. When
  // neither has 16 bytes a new id is made.
  EXPECT_EQ(message_id(std::string(15, '\x01'), std::string(16, '\x02')),
            "02020202-0202-0202-0202-020202020202");
  const auto fresh = message_id("x", "y");
  EXPECT_EQ(fresh.size(), 36u);
  // Index 14 is the version digit in the text form: 8 digits, a dash, 4 digits and a dash come
  // before it.
  EXPECT_EQ(fresh[14], '7');
}

TEST(StoredForm, AttachmentsAreCutAndSorted) {
  v1::ChatMessage p;
  p.set_message_id(std::string(16, 'a'));
  auto* a = p.mutable_attachment();
  a->set_kind(0);
  a->set_mime_type("video/mp4");
  a->set_file_name("   ");
  // One byte over the 16384 limit. An oversized thumbnail is dropped whole, since a cut image
  // would not decode, while a long file name is shortened.
  a->set_thumbnail(std::string(16385, 't'));
  a->set_caption("look");
  a->set_video_note(true);
  // The caption wins over the fallback text. Kind 0 leaves the choice to the MIME type, so
  // video/mp4 becomes Video and audio/ogg below stays a File.
  auto m = stored_from_wire(p, "bob", false, 10, "", "alice", "fallback", {});
  ASSERT_TRUE(m.attachment);
  EXPECT_EQ(m.attachment->kind, store::AttachmentKind::Video);
  EXPECT_FALSE(m.attachment->file_name);
  EXPECT_FALSE(m.attachment->thumbnail);
  EXPECT_TRUE(m.attachment->video_note);
  EXPECT_EQ(m.text, "look");

  // The same attachment is reused with video_note still set from above; the flag must vanish
  // because the stored kind is no longer Video.
  a->set_mime_type("audio/ogg");
  a->set_file_name(std::string(300, 'f'));
  a->set_thumbnail(std::string(16384, 't'));
  m = stored_from_wire(p, "bob", false, 10, "", "alice", "", {});
  EXPECT_EQ(m.attachment->kind, store::AttachmentKind::File);
  EXPECT_EQ(m.attachment->file_name->size(), 255u);
  EXPECT_TRUE(m.attachment->thumbnail);
  EXPECT_FALSE(m.attachment->video_note);

  v1::ChatMessage v;
  v.mutable_voice()->set_waveform(std::string(300, 'w'));
  v.mutable_voice()->mutable_audio()->set_kind(1);
  v.mutable_voice()->set_duration_ms(1200);
  m = stored_from_wire(v, "bob", false, 10, "", "alice", "", {});
  EXPECT_EQ(m.attachment->kind, store::AttachmentKind::Voice);
  EXPECT_EQ(m.attachment->waveform->size(), 128u);
  EXPECT_EQ(m.attachment->duration_ms, 1200u);

  v1::ChatMessage bare;
  // A voice body without audio has nothing to play, so no attachment is stored and the fallback
  // text becomes the message.
  bare.mutable_voice();
  m = stored_from_wire(bare, "bob", false, 10, "", "alice", "shown instead", {});
  EXPECT_FALSE(m.attachment);
  EXPECT_EQ(m.text, "shown instead");
}

TEST(StoredForm, RepliesQuotesAndReferences) {
  v1::ChatMessage p;
  p.mutable_text()->set_text("re");
  p.set_reply_to(std::string(16, 'r'));
  p.mutable_quote()->set_text(std::string(150, 'q'));
  // The quoted author equals the account's own id passed below, so the quote is marked outgoing
  // and carries no author name.
  p.mutable_quote()->set_author_user_id("alice");
  p.set_topic_id(std::string(16, '\xab'));
  // One byte short of an id, so the thread root is dropped while the rest of the message is kept.
  p.set_thread_root(std::string(15, 't'));
  p.set_author_display("  ");
  auto m = stored_from_wire(p, "bob", false, 1, "", "alice", "", {});
  ASSERT_TRUE(m.quote);
  EXPECT_TRUE(m.quote->outgoing);
  EXPECT_FALSE(m.quote->author);
  EXPECT_EQ(m.quote->text.size(), 100u);
  std::string hex;
  for (int i = 0; i < 16; ++i) hex += "ab";
  EXPECT_EQ(m.topic_id, hex);
  EXPECT_FALSE(m.thread_root);
  EXPECT_FALSE(m.author_display);

  // The quote is still set on the message, but it is stored only together with a valid reply id.
  p.set_reply_to(std::string(15, 'r'));
  m = stored_from_wire(p, "bob", false, 1, "", "alice", "", {});
  EXPECT_FALSE(m.reply_to);
  EXPECT_FALSE(m.quote);
}

TEST(Structured, PollsAndChecklists) {
  EXPECT_FALSE(polls::normalized({"   ", {"a", "b"}, false}));
  auto p = polls::normalized({"Q", {"a", "  ", "b"}, true});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->options, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(p->closed);
  std::vector<std::string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("o" + std::to_string(i));
  EXPECT_EQ(polls::normalized({"Q", twelve, false})->options.size(), 10u);
  EXPECT_EQ(polls::normalized({"Q", {std::string(150, 'x'), "b"}, false})->options[0].size(), 100u);

  // Index 1 points at the blank item, the second 0 is a duplicate and 5 is out of range, so one
  // done mark remains. An empty title is accepted here, unlike a blank poll question.
  auto c = checklists::normalized({"", {"x", " "}, {1, 0, 0, 5}});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->items, std::vector<std::string>{"x"});
  EXPECT_EQ(c->done, std::vector<std::uint32_t>{0});
  EXPECT_FALSE(checklists::normalized({"t", {" ", ""}, {}}));
  EXPECT_EQ(checklists::normalized({"t", std::vector<std::string>(31, "i"), {}})->items.size(), 30u);
}

TEST(Structured, MeetingsContactsAndLocations) {
  // Start 1, duration 0 and offset -2000: a missing duration becomes 60 minutes and the offset is
  // clamped to -18 hours, whereas a start of 0 is refused.
  store::StoredMeeting m{1, 0, -2000, "", "Standup", "", false, false, false};
  auto n = meetings::normalized(m);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->duration_min, 60u);
  EXPECT_EQ(n->tz_offset_min, -1080);
  m.duration_min = 5000;
  EXPECT_EQ(meetings::normalized(m)->duration_min, 1440u);
  m.starts_at_ms = 0;
  EXPECT_FALSE(meetings::normalized(m));

  auto contact = contacts::normalized({"", "Ann", " +1 (555) 010-99 "});
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->phone, "+155501099");
  EXPECT_FALSE(contacts::normalized({"", "Ann", "()-"}));
  EXPECT_FALSE(contacts::normalized({"u", " ", "+1"}));

  v1::Text t;
  auto* l = t.mutable_location();
  l->set_latitude(91);
  EXPECT_FALSE(locations::of_text(t));
  // NaN compares false with everything, so a check written as "below -90 or above 90" would let it
  // through.
  l->set_latitude(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(locations::of_text(t));
  l->set_latitude(45);
  l->set_longitude(-180);
  l->set_accuracy_m(-5);
  l->set_live_until_ms(-3);
  auto loc = locations::of_text(t);
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc->accuracy_m, 0);
  EXPECT_EQ(loc->live_until_ms, 0);
  l->set_accuracy_m(250000);
  EXPECT_EQ(locations::of_text(t)->accuracy_m, 100000);
  // Infinity counts as no accuracy and becomes 0; it is not clamped to the 100000 maximum as
  // 250000 is.
  l->set_accuracy_m(std::numeric_limits<float>::infinity());
  EXPECT_EQ(locations::of_text(t)->accuracy_m, 0);

  // A received move of a live location keeps the stored end and label and is refused
  // once the share is not live: a one-off point, stopped, or past its end.
  const store::StoredLocation live{1, 2, 5, 10'000, false, "Home"};
  const store::StoredLocation next{3, 4, 7, 99'000'000, false, "Elsewhere"};
  // 9,999 is the last millisecond of the share; at 10,000 the end has been reached and the update
  // is refused.
  auto moved = locations::live_update(live, next, 9'999);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->lat, 3);
  EXPECT_EQ(moved->lon, 4);
  EXPECT_EQ(moved->accuracy_m, 7);
  EXPECT_EQ(moved->live_until_ms, 10'000);
  EXPECT_EQ(moved->title, "Home");
  EXPECT_FALSE(locations::live_update(live, next, 10'000));
  store::StoredLocation stopped = live;
  stopped.stopped = true;
  EXPECT_FALSE(locations::live_update(stopped, next, 0));
  store::StoredLocation point = live;
  point.live_until_ms = 0;
  EXPECT_FALSE(locations::live_update(point, next, 0));
  // The stopped flag is taken from the update, so a sender can end a share that is still live.
  store::StoredLocation stop = next;
  stop.stopped = true;
  EXPECT_TRUE(locations::live_update(live, stop, 0)->stopped);

  EXPECT_TRUE(actions::uuid_bytes("01010101-0101-0101-0101-010101010101").has_value());
  auto bad = actions::uuid_bytes("not a uuid");
  ASSERT_FALSE(bad.has_value());
}

}  // namespace
}  // namespace orlind::messenger
