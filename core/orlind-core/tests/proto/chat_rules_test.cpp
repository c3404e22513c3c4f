// Readers' rules of chat messages, attachments and voice notes.
#include <gtest/gtest.h>

#include "chat.pb.h"
#include "proto/attachment_rules.h"
#include "proto/chat_rules.h"
#include "store/records/attachment.h"

namespace orlind::proto {
namespace {

TEST(ChatMessage, ExpiryAndViewWindow) {
  // Zero means no expiry and must stay zero; raising it to 5 like other small values would make
  // lasting messages vanish. The upper limit is 365 days in seconds.
  const std::pair<std::uint32_t, std::uint32_t> expiry[] = {
      {0, 0}, {1, 5}, {3, 5}, {5, 5}, {6, 6}, {31536000, 31536000}, {40000000, 31536000}};
  for (auto [in, want] : expiry) EXPECT_EQ(clamp_message_expiry_s(in), want) << in;
  // Four window lengths are allowed, and other values become 10, not the nearest one: 60 gives 10
  // and not 30.
  const std::pair<std::uint32_t, std::uint32_t> window[] = {
      {5, 5}, {10, 10}, {15, 15}, {30, 30}, {7, 10}, {0, 10}, {60, 10}};
  for (auto [in, want] : window) EXPECT_EQ(view_window_s(in), want) << in;
}

// ASCII letters and the hyphen are kept, other characters such as the underscore or the bytes of
// an accented letter are removed, and the result is cut to 16.
TEST(ChatMessage, SpeakLanguage) {
  EXPECT_EQ(clean_speak_lang("en-US"), "en-US");
  EXPECT_EQ(clean_speak_lang("pt_BR"), "ptBR");
  EXPECT_EQ(clean_speak_lang("abcdefghijklmnopqrst"), "abcdefghijklmnop");
  EXPECT_EQ(clean_speak_lang("d\xC3\xA9"), "d");
}

// The id inside the message wins when it has 16 bytes, then the envelope's id under the same
// condition; if neither fits there is no id. A malformed inner id therefore doesn't cost the
// message its identity.
TEST(ChatMessage, MessageIdChoice) {
  v1::ChatMessage m;
  const std::string env(16, 'e');
  EXPECT_EQ(pick_message_id(m, env), env);
  EXPECT_EQ(pick_message_id(m, "short"), std::nullopt);
  m.set_message_id(std::string(16, 'm'));
  EXPECT_EQ(pick_message_id(m, env), std::string(16, 'm'));
  m.set_message_id(std::string(15, 'm'));
  EXPECT_EQ(pick_message_id(m, env), env);
}

TEST(ChatMessage, NormalizedInPlace) {
  v1::ChatMessage m;
  m.set_expires_in_s(3);
  m.set_view_once(true);
  m.set_view_window_s(7);
  // A valid 16-byte reply id is what lets the quote survive, shortened to 100 characters.
  m.set_reply_to(std::string(16, 'r'));
  m.mutable_quote()->set_text(std::string(150, 'q'));
  // Three bytes can't be an id, so the field is emptied and the message itself is kept.
  m.set_thread_root("bad");
  m.set_topic_id(std::string(16, '\x01'));
  m.set_author_display(std::string(70, 'a'));
  m.mutable_text()->mutable_speak()->set_lang("pt_BR");
  // This style has nothing but its number set, and the entry is removed.
  m.mutable_text()->add_styles()->set_style(1);
  normalize_received_chat_message(m);
  EXPECT_EQ(m.expires_in_s(), 5u);
  EXPECT_EQ(m.view_window_s(), 10u);
  EXPECT_EQ(m.quote().text().size(), 100u);
  EXPECT_TRUE(m.thread_root().empty());
  EXPECT_EQ(m.topic_id().size(), 16u);
  EXPECT_EQ(topic_id_text(m.topic_id()), "01010101010101010101010101010101");
  EXPECT_EQ(m.author_display().size(), 64u);
  EXPECT_EQ(m.text().speak().lang(), "ptBR");
  EXPECT_EQ(m.text().styles_size(), 0);

  v1::ChatMessage q;
  // The quote depends on the reply id: when that is malformed, both go.
  q.set_reply_to("not16");
  q.mutable_quote()->set_text("x");
  q.set_author_display("   ");
  normalize_received_chat_message(q);
  EXPECT_FALSE(q.has_quote());
  EXPECT_TRUE(q.reply_to().empty());
  EXPECT_TRUE(q.author_display().empty());
}

// Builds a variant that passes, with the encrypted size computed from the size, so a test can pick
// another size without breaking the match. For 100 bytes it is 116.
v1::AttachmentVariant good_variant(int quality, std::uint64_t size = 100) {
  v1::AttachmentVariant v;
  v.set_quality(quality);
  v.set_blob_id("abcDEF123");
  v.set_download_token("tok");
  v.set_size(size);
  v.set_encrypted_size(encrypted_size_for(size));
  v.set_key(std::string(32, 'k'));
  v.set_digest(std::string(32, 'd'));
  v.set_segment_size(65536);
  return v;
}

TEST(Variant, EncryptedSize) {
  // Each segment of up to 65536 bytes adds 16, and empty data still takes one segment. One byte
  // past the boundary starts a second: 65537 + 2 * 16 = 65569.
  EXPECT_EQ(encrypted_size_for(0), 16u);
  EXPECT_EQ(encrypted_size_for(65536), 65552u);
  EXPECT_EQ(encrypted_size_for(65537), 65569u);
}

TEST(Variant, Acceptance) {
  EXPECT_TRUE(variant_acceptable(good_variant(1)));
  auto zero_seg = good_variant(1);
  // An unset segment size is accepted as the usual 65536, while another explicit size such as
  // 32768 is refused below.
  zero_seg.set_segment_size(0);
  EXPECT_TRUE(variant_acceptable(zero_seg));
  // The last case pairs the largest 64-bit size with 15, which is what adding 16 gives after
  // wrapping round, so a plain sum could seem to match.
  const std::vector<std::pair<const char*, void (*)(v1::AttachmentVariant&)>> bad = {
      {"31-byte key", [](v1::AttachmentVariant& v) { v.set_key(std::string(31, 'k')); }},
      {"short digest", [](v1::AttachmentVariant& v) { v.set_digest("d"); }},
      {"dash in blob id", [](v1::AttachmentVariant& v) { v.set_blob_id("ab-c"); }},
      {"empty blob id", [](v1::AttachmentVariant& v) { v.clear_blob_id(); }},
      {"65-char blob id", [](v1::AttachmentVariant& v) { v.set_blob_id(std::string(65, 'a')); }},
      {"no token", [](v1::AttachmentVariant& v) { v.clear_download_token(); }},
      {"segment 32768", [](v1::AttachmentVariant& v) { v.set_segment_size(32768); }},
      {"size off by one", [](v1::AttachmentVariant& v) { v.set_encrypted_size(117); }},
      {"over 100 MiB",
       [](v1::AttachmentVariant& v) {
         // 100 MiB are 104857600 bytes. The encrypted size is made to fit, so the limit and not a
         // mismatch causes the refusal.
         v.set_size(104857601);
         v.set_encrypted_size(encrypted_size_for(104857601));
       }},
      {"size wraps", [](v1::AttachmentVariant& v) { v.set_size(~0ull); v.set_encrypted_size(15); }},
  };
  for (const auto& [name, breakit] : bad) {
    auto v = good_variant(1);
    breakit(v);
    EXPECT_FALSE(variant_acceptable(v)) << name;
  }
}

TEST(Attachment, KindAndQuality) {
  // A known wire number decides the kind; for others the MIME type does, by a case-sensitive
  // prefix with its slash. That is why "Video/mp4" and "image" both end as File.
  EXPECT_EQ(attachment_kind(0, "video/mp4"), AttachmentKind::Video);
  EXPECT_EQ(attachment_kind(0, "Video/mp4"), AttachmentKind::File);
  EXPECT_EQ(attachment_kind(0, "image"), AttachmentKind::File);
  EXPECT_EQ(attachment_kind(7, "image/png"), AttachmentKind::Image);
  EXPECT_EQ(attachment_kind(-1, ""), AttachmentKind::File);
  EXPECT_EQ(attachment_kind(3, ""), AttachmentKind::Voice);
  EXPECT_EQ(quality_of(0), Quality::Standard);
  EXPECT_EQ(quality_of(7), Quality::Standard);
  EXPECT_EQ(quality_of(3), Quality::Hd);
}

TEST(Attachment, WireNumbersOfTheOneKindEnum) {
  // The wire numbers 1-4; the store keeps the enum's names, so neither side moves.
  const std::pair<std::int32_t, AttachmentKind> table[] = {{1, AttachmentKind::Image},
                                                           {2, AttachmentKind::Video},
                                                           {3, AttachmentKind::Voice},
                                                           {4, AttachmentKind::File}};
  for (const auto& [wire, kind] : table) {
    // Covers the way from wire number to kind and back, then the way through the store's name, so
    // a change in one table alone shows up here.
    EXPECT_EQ(kind_of_wire(wire), kind) << wire;
    EXPECT_EQ(wire_kind(kind), wire) << wire;
    EXPECT_EQ(store::attachment_kind_named(store::name_of(kind)), kind) << wire;
  }
  // Unlike attachment_kind, kind_of_wire reports unknown numbers as nothing and doesn't guess a
  // kind.
  for (std::int32_t wire : {0, 5, -1}) EXPECT_EQ(kind_of_wire(wire), std::nullopt) << wire;
}

TEST(Attachment, NormalizedInPlace) {
  v1::Attachment a;
  a.set_kind(1);
  // The attachment is an image, so the video note flag makes no sense and is cleared.
  a.set_video_note(true);
  // One byte over the limit. The thumbnail is dropped whole, since a cut image would be broken;
  // 16384 bytes pass below.
  a.set_thumbnail(std::string(16385, 't'));
  a.set_file_name("  ");
  a.set_mime_type(std::string(120, 'm'));
  *a.add_variants() = good_variant(3);
  auto broken = good_variant(2);
  // The one-byte key makes this variant unacceptable, so it is removed and the other variants
  // stay.
  broken.set_key("x");
  *a.add_variants() = broken;
  auto second_hd = good_variant(3, 5);
  *a.add_variants() = second_hd;
  *a.add_variants() = good_variant(0);
  normalize_received_attachment(a);
  EXPECT_TRUE(a.thumbnail().empty());
  EXPECT_TRUE(a.file_name().empty());
  EXPECT_FALSE(a.video_note());
  EXPECT_EQ(a.mime_type().size(), 100u);
  ASSERT_EQ(a.variants_size(), 2);
  EXPECT_EQ(a.variants(0).size(), 100u);  // the first of quality 3
  // Quality 0 is treated as standard, yet the number in the message isn't rewritten.
  EXPECT_EQ(a.variants(1).quality(), 0);  // standard, taken once

  v1::Attachment thumb;
  thumb.set_thumbnail(std::string(16384, 't'));
  normalize_received_attachment(thumb);
  EXPECT_EQ(thumb.thumbnail().size(), 16384u);
}

TEST(Voice, WaveformAndDuration) {
  v1::Voice v;
  v.set_waveform(std::string(200, '\x10'));
  // The voice note has no duration of its own yet, so it takes the one from its audio; a duration
  // that is set, like 100 below, isn't overwritten.
  v.mutable_audio()->set_duration_ms(4200);
  normalize_received_voice(v);
  EXPECT_EQ(v.waveform().size(), 128u);
  EXPECT_EQ(v.duration_ms(), 4200u);
  v.set_duration_ms(100);
  normalize_received_voice(v);
  EXPECT_EQ(v.duration_ms(), 100u);
}

TEST(AttachmentUpdate, AddsOnlyNewQualities) {
  v1::Attachment a;
  *a.add_variants() = good_variant(1);
  google::protobuf::RepeatedPtrField<v1::AttachmentVariant> update;
  *update.Add() = good_variant(1, 7);
  // The standard quality is already there, so the new variant of size 7 is ignored and nothing is
  // replaced.
  EXPECT_EQ(merge_variants(a, update), 0);
  auto bad = good_variant(4);
  bad.clear_download_token();
  *update.Add() = bad;
  *update.Add() = good_variant(3);
  *update.Add() = good_variant(3, 9);
  // The list still holds the first entry, so four are examined: a quality already present, one
  // without a token, a new HD one, and a second HD one. Just the third is added, as its size of
  // 100 shows.
  EXPECT_EQ(merge_variants(a, update), 1);
  ASSERT_EQ(a.variants_size(), 2);
  EXPECT_EQ(a.variants(1).size(), 100u);
}

}  // namespace
}  // namespace orlind::proto
