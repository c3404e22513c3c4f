/*
 * Checks how a received profile is cleaned, which photos in it are kept, and how profile times,
 * stubs and requests are decided. normalize_received_profile changes the message in place: texts
 * are trimmed and cut, while an unfit avatar or photo is removed without refusing the whole
 * profile. The photo tests begin with good_photo() and spoil one property at a time.
 */
#include "proto/profile_rules.h"

#include <gtest/gtest.h>

#include "profile.pb.h"
#include "proto/attachment_rules.h"

namespace orlind::proto {
namespace {

// The bytes a JPEG file begins with.
const std::string kJpegStart = "\xFF\xD8\xFF";

// A photo that passes every check. Its sealed size is computed from the plain size, since the two
// must agree; a test that changes one has to change the other, unless the mismatch is its point.
v1::ProfilePhoto good_photo(char id) {
  v1::ProfilePhoto p;
  p.set_photo_id(std::string(16, id));
  auto* v = p.mutable_image();
  v->set_blob_id(std::string(32, 'a'));
  v->set_key(std::string(32, 'k'));
  v->set_digest(std::string(32, 'd'));
  v->set_download_token("t");
  v->set_size(1000);
  v->set_encrypted_size(encrypted_size_for(1000));
  return p;
}

TEST(Profile, NameAboutAndAvatar) {
  v1::ProfileUpdate p;
  // Trimming comes before the cut: cutting to 64 first would leave only 61 letters after the three
  // spaces.
  p.set_display_name("   " + std::string(80, 'n'));
  p.set_about("  hello   there\n\nfriend  ");
  p.mutable_avatar()->set_blob_id("x");
  // One byte over the 49152 limit, so the picture is dropped whole, not cut.
  p.set_avatar_jpeg(kJpegStart + std::string(49153 - 3, 'j'));
  normalize_received_profile(p);
  EXPECT_EQ(p.display_name(), std::string(64, 'n'));
  EXPECT_EQ(p.about(), "hello there friend");
  EXPECT_FALSE(p.has_avatar());
  EXPECT_TRUE(p.avatar_jpeg().empty());

  EXPECT_TRUE(avatar_jpeg_acceptable(kJpegStart + std::string(49152 - 3, 'j')));
  EXPECT_FALSE(avatar_jpeg_acceptable("\x89PNG" + std::string(100, 'p')));
  // The opening bytes alone are not a picture.
  EXPECT_FALSE(avatar_jpeg_acceptable(kJpegStart));
}

// What a contact writes is drawn in other people's windows: nothing in it may reorder the
// text around it or draw nothing at all.
TEST(Profile, ReceivedTextsLoseHiddenControlsAndKeepTheirLimits) {
  const std::string rlo = "\u202E", lrm = "\u200E", isolate = "\u2066", pdi = "\u2069";
  // 128 bytes but 64 characters, which shows that the name limit counts characters.
  std::string cyrillic64;
  for (int i = 0; i < 64; ++i) cyrillic64 += "\u0416";
  // Each input is given with its expected name and about text. They differ in two ways: the about
  // text turns inner runs of white space, U+0085 included, into one space, while the name keeps
  // them; and the name ends at 64 characters, the about text at 140. In the last case the cut at
  // 140 leaves a space at the end, which is trimmed as well, so 139 letters remain.
  struct Case {
    const char* what;
    std::string in, name, about;
  } cases[] = {
      {"spaces around", "  Ann  ", "Ann", "Ann"},
      {"an override that would turn the text round", rlo + "gpj.exe", "gpj.exe", "gpj.exe"},
      {"marks and isolates", lrm + "A" + isolate + "B" + pdi + "\u200F", "AB", "AB"},
      {"an override inside the spaces", " " + rlo + " Ann", "Ann", "Ann"},
      {"control characters", std::string("A\x01\x7F") + "\u0085B\u009B", "A\u0085B", "A B"},
      {"a NUL", std::string("A\0B", 3), "AB", "AB"},
      {"bytes that are not UTF-8", "ok\xFF!", "ok\uFFFD!", "ok\uFFFD!"},
      {"64 characters of two bytes", cyrillic64, cyrillic64, cyrillic64},
      {"70 characters", std::string(70, 'n'), std::string(64, 'n'), std::string(70, 'n')},
      {"lines and tabs", "a\n\n b\tc ", "a\n\n b\tc", "a b c"},
      {"a cut just after a space", std::string(139, 'x') + " yz", std::string(64, 'x'),
       std::string(139, 'x')},
  };
  // Every case runs through the cleaning functions and again through the whole profile, so the two
  // paths cannot drift apart.
  for (const auto& c : cases) {
    EXPECT_EQ(clean_display_name(c.in), c.name) << c.what;
    EXPECT_EQ(clean_about(c.in), c.about) << c.what;
    v1::ProfileUpdate p;
    p.set_display_name(c.in);
    p.set_about(c.in);
    normalize_received_profile(p);
    EXPECT_EQ(p.display_name(), c.name) << c.what;
    EXPECT_EQ(p.about(), c.about) << c.what;
  }
}

TEST(Profile, PhotosCutThenFiltered) {
  v1::ProfileUpdate p;
  for (int i = 0; i < 12; ++i) *p.add_photos() = good_photo(static_cast<char>('a' + i));
  p.mutable_photos(1)->set_photo_id("short");
  normalize_received_profile(p);
  // Twelve are cut to ten, then the one with the short id is removed.
  EXPECT_EQ(p.photos_size(), 9);

  // Only the first ten are looked at: three bad ones among them leave seven.
  v1::ProfileUpdate twelve;
  for (int i = 0; i < 12; ++i) *twelve.add_photos() = good_photo(static_cast<char>('a' + i));
  for (int i = 0; i < 3; ++i) twelve.mutable_photos(i)->clear_image();
  normalize_received_profile(twelve);
  ASSERT_EQ(twelve.photos_size(), 7);
  EXPECT_EQ(twelve.photos(0).photo_id(), std::string(16, 'd'));
  // 'j' is the tenth photo added; 'k' and 'l' do not move up into the gaps.
  EXPECT_EQ(twelve.photos(6).photo_id(), std::string(16, 'j'));

  // Of several photos with one id the first complete one stays.
  v1::ProfileUpdate dup;
  *dup.add_photos() = good_photo('a');
  dup.mutable_photos(0)->mutable_image()->set_key("short");
  *dup.add_photos() = good_photo('a');
  // The time tells the second copy from the third, which is just as complete.
  dup.mutable_photos(1)->set_added_at_ms(2);
  *dup.add_photos() = good_photo('a');
  normalize_received_profile(dup);
  ASSERT_EQ(dup.photos_size(), 1);
  EXPECT_EQ(dup.photos(0).added_at_ms(), 2);

  v1::ProfileUpdate mime;
  *mime.add_photos() = good_photo('a');
  mime.mutable_photos(0)->mutable_image()->set_mime_type(std::string(120, 'm'));
  normalize_received_profile(mime);
  // A long MIME type is cut to 100 characters and the photo stays.
  EXPECT_EQ(mime.photos(0).image().mime_type(), std::string(100, 'm'));
}

TEST(Profile, PhotoChecks) {
  EXPECT_TRUE(profile_photo_acceptable(good_photo('a')));
  // Each entry spoils one property of a good photo. The lambdas capture nothing, so they convert
  // to plain function pointers.
  const std::vector<std::pair<const char*, void (*)(v1::ProfilePhoto&)>> bad = {
      {"no image", [](v1::ProfilePhoto& p) { p.clear_image(); }},
      {"31-char blob",
       [](v1::ProfilePhoto& p) { p.mutable_image()->set_blob_id(std::string(31, 'a')); }},
      {"non-hex blob",
       [](v1::ProfilePhoto& p) { p.mutable_image()->set_blob_id(std::string(32, 'z')); }},
      {"long token",
       [](v1::ProfilePhoto& p) { p.mutable_image()->set_download_token(std::string(129, 't')); }},
      {"too big",
       [](v1::ProfilePhoto& p) {
         // One byte over 2 MiB. The sealed size is made to match, so only the size limit can
         // refuse it.
         p.mutable_image()->set_size(2097153);
         p.mutable_image()->set_encrypted_size(encrypted_size_for(2097153));
       }},
      {"empty",
       [](v1::ProfilePhoto& p) {
         p.mutable_image()->set_size(0);
         p.mutable_image()->set_encrypted_size(16);
       }},
      {"segment", [](v1::ProfilePhoto& p) { p.mutable_image()->set_segment_size(4096); }},
      {"33-char blob",
       [](v1::ProfilePhoto& p) { p.mutable_image()->set_blob_id(std::string(33, 'a')); }},
      {"15-byte id", [](v1::ProfilePhoto& p) { p.set_photo_id(std::string(15, 'i')); }},
      {"31-byte key",
       [](v1::ProfilePhoto& p) { p.mutable_image()->set_key(std::string(31, 'k')); }},
      {"33-byte digest",
       [](v1::ProfilePhoto& p) { p.mutable_image()->set_digest(std::string(33, 'd')); }},
      {"no token", [](v1::ProfilePhoto& p) { p.mutable_image()->clear_download_token(); }},
      {"sealed size off by one",
       [](v1::ProfilePhoto& p) {
         p.mutable_image()->set_encrypted_size(encrypted_size_for(1000) + 1);
       }},
      {"65537 bytes claimed as one segment",
       [](v1::ProfilePhoto& p) {
         // Each segment of up to 65536 bytes adds 16 when sealed. 65537 bytes need two segments,
         // 65537 + 32 = 65569, but 65553 allows for one.
         p.mutable_image()->set_size(65537);
         p.mutable_image()->set_encrypted_size(65553);
       }},
  };
  const std::vector<std::pair<const char*, void (*)(v1::ProfilePhoto&)>> good = {
      {"uppercase blob",
       [](v1::ProfilePhoto& p) { p.mutable_image()->set_blob_id(std::string(32, 'F')); }},
      {"one whole segment",
       [](v1::ProfilePhoto& p) {
         // The last size that fits one segment: 65536 + 16 = 65552.
         p.mutable_image()->set_size(65536);
         p.mutable_image()->set_encrypted_size(65552);
       }},
      {"a second segment of one byte",
       [](v1::ProfilePhoto& p) {
         p.mutable_image()->set_size(65537);
         p.mutable_image()->set_encrypted_size(65569);
       }},
      {"2 MiB",
       [](v1::ProfilePhoto& p) {
         p.mutable_image()->set_size(2097152);
         p.mutable_image()->set_encrypted_size(encrypted_size_for(2097152));
       }},
      {"the full segment size",
       [](v1::ProfilePhoto& p) { p.mutable_image()->set_segment_size(65536); }},
      {"a 128-byte token",
       [](v1::ProfilePhoto& p) { p.mutable_image()->set_download_token(std::string(128, 't')); }},
  };
  for (const auto& [name, keep] : good) {
    auto p = good_photo('a');
    keep(p);
    EXPECT_TRUE(profile_photo_acceptable(p)) << name;
  }
  for (const auto& [name, breakit] : bad) {
    auto p = good_photo('a');
    breakit(p);
    EXPECT_FALSE(profile_photo_acceptable(p)) << name;
  }
}

TEST(Profile, PhotoThumbnailAndExpiry) {
  v1::ProfileUpdate p;
  *p.add_photos() = good_photo('a');
  p.mutable_photos(0)->set_thumbnail(kJpegStart + std::string(510, 't'));  // 513 bytes
  *p.add_photos() = good_photo('b');
  p.mutable_photos(1)->set_thumbnail("\x01\x02\x03\x04");
  *p.add_photos() = good_photo('c');
  p.mutable_photos(2)->set_thumbnail(kJpegStart + "x");
  normalize_received_profile(p);
  // A bad thumbnail costs only the thumbnail, so all three photos stay.
  ASSERT_EQ(p.photos_size(), 3);
  EXPECT_TRUE(p.photos(0).thumbnail().empty());
  EXPECT_TRUE(p.photos(1).thumbnail().empty());
  // Three opening bytes and one more are enough for a thumbnail.
  EXPECT_EQ(p.photos(2).thumbnail().size(), 4u);

  v1::ProfilePhoto ph;
  ph.set_added_at_ms(1000);
  // Without an expiry of its own a photo lasts 30 days from when it was added.
  EXPECT_EQ(photo_expires_at_ms(ph), 1000 + 2592000000);
  ph.set_expires_at_ms(5);
  // An expiry that is set wins, even when it lies before the time the photo was added.
  EXPECT_EQ(photo_expires_at_ms(ph), 5);
  ph.set_expires_at_ms(10 * 86400000LL);
  // Expiry is on day 10. On day 3 exactly seven days are left, which is still enough; one
  // millisecond later it is not.
  EXPECT_FALSE(photo_needs_reupload(ph, 3 * 86400000LL));
  EXPECT_TRUE(photo_needs_reupload(ph, 3 * 86400000LL + 1));
}

TEST(Profile, Phone) {
  // Spaces around the number are trimmed, but a space inside it is refused.
  EXPECT_EQ(profile_phone(" +4915112345678 "), "+4915112345678");
  EXPECT_EQ(profile_phone("4915112345678"), std::nullopt);
  EXPECT_EQ(profile_phone("+49 151 1234567"), std::nullopt);
  // The lengths include the plus sign, so seven digits are too few and eight will do.
  EXPECT_EQ(profile_phone("+1234567"), std::nullopt);     // 8 characters
  EXPECT_TRUE(profile_phone("+12345678"));                 // 9
  EXPECT_EQ(profile_phone("+1234567890123456"), std::nullopt);  // 17
}

TEST(Profile, Ordering) {
  v1::ProfileUpdate p;
  EXPECT_FALSE(full_profile_is_newer(p, 0));
  // A stub without a time applies even over a stored 50, while one dated 10 does not replace
  // another dated 10.
  EXPECT_TRUE(stub_name_applies(p, 50));
  p.set_updated_at_ms(10);
  EXPECT_TRUE(full_profile_is_newer(p, 9));
  EXPECT_FALSE(full_profile_is_newer(p, 10));
  EXPECT_FALSE(stub_name_applies(p, 10));
  EXPECT_EQ(link_speed_class(5), std::nullopt);
  EXPECT_EQ(link_speed_class(4), 4);
  EXPECT_EQ(link_speed_class(0), std::nullopt);
  // Like edits, a new profile time must pass the previous one: 100 after 200 gives 201.
  EXPECT_EQ(next_profile_time_ms(100, 200), 201);
  EXPECT_EQ(next_profile_time_ms(300, 200), 300);
}

TEST(Profile, StubAndRequests) {
  v1::ProfileUpdate own;
  own.set_display_name("Me");
  own.set_about("about me");
  own.set_phone_number("+12345678901");
  own.set_updated_at_ms(7);
  const auto stub = profile_stub(own, 3, true);
  EXPECT_EQ(stub.display_name(), "Me");
  // The about text is left out of a stub.
  EXPECT_TRUE(stub.about().empty());
  EXPECT_EQ(stub.link_speed(), 3);
  EXPECT_TRUE(stub.bot());
  EXPECT_TRUE(should_attach_stub(own, 0, false));
  // An empty profile gives no reason to attach a stub, but a nonzero second argument is reason
  // enough.
  EXPECT_FALSE(should_attach_stub(v1::ProfileUpdate(), 0, false));
  EXPECT_TRUE(should_attach_stub(v1::ProfileUpdate(), 2, false));

  EXPECT_EQ(answer_profile_request(7, 7), ProfileAnswer::None);
  // A request with a lower number than ours gets the full profile, an equal one gets nothing.
  // Where there is no number to compare with, only a request with 0 is answered, by a stub.
  EXPECT_EQ(answer_profile_request(6, 7), ProfileAnswer::Full);
  EXPECT_EQ(answer_profile_request(0, std::nullopt), ProfileAnswer::Stub);
  EXPECT_EQ(answer_profile_request(3, std::nullopt), ProfileAnswer::None);
}

}  // namespace
}  // namespace orlind::proto
