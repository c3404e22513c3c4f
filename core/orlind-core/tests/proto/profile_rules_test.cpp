#include "proto/profile_rules.h"

#include <gtest/gtest.h>

#include "proto/attachment_rules.h"

namespace orlind::proto {
namespace {

const std::string kJpegStart = "\xFF\xD8\xFF";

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
  p.set_display_name("   " + std::string(80, 'n'));
  p.set_about("  hello   there\n\nfriend  ");
  p.mutable_avatar()->set_blob_id("x");
  p.set_avatar_jpeg(kJpegStart + std::string(49153 - 3, 'j'));
  normalize_received_profile(p);
  EXPECT_EQ(p.display_name(), std::string(64, 'n'));
  EXPECT_EQ(p.about(), " hello there friend");
  EXPECT_FALSE(p.has_avatar());
  EXPECT_TRUE(p.avatar_jpeg().empty());

  EXPECT_TRUE(avatar_jpeg_acceptable(kJpegStart + std::string(49152 - 3, 'j')));
  EXPECT_FALSE(avatar_jpeg_acceptable("\x89PNG" + std::string(100, 'p')));
  EXPECT_FALSE(avatar_jpeg_acceptable(kJpegStart));
}

TEST(Profile, PhotosCutThenFiltered) {
  v1::ProfileUpdate p;
  for (int i = 0; i < 12; ++i) *p.add_photos() = good_photo(static_cast<char>('a' + i));
  p.mutable_photos(1)->set_photo_id("short");
  normalize_received_profile(p);
  EXPECT_EQ(p.photos_size(), 9);

  v1::ProfileUpdate dup;
  *dup.add_photos() = good_photo('a');
  *dup.add_photos() = good_photo('a');
  normalize_received_profile(dup);
  EXPECT_EQ(dup.photos_size(), 1);
}

TEST(Profile, PhotoChecks) {
  EXPECT_TRUE(profile_photo_acceptable(good_photo('a')));
  const std::vector<std::pair<const char*, void (*)(v1::ProfilePhoto&)>> bad = {
      {"no image", [](v1::ProfilePhoto& p) { p.clear_image(); }},
      {"31-char blob", [](v1::ProfilePhoto& p) { p.mutable_image()->set_blob_id(std::string(31, 'a')); }},
      {"non-hex blob", [](v1::ProfilePhoto& p) { p.mutable_image()->set_blob_id(std::string(32, 'z')); }},
      {"long token", [](v1::ProfilePhoto& p) { p.mutable_image()->set_download_token(std::string(129, 't')); }},
      {"too big",
       [](v1::ProfilePhoto& p) {
         p.mutable_image()->set_size(2097153);
         p.mutable_image()->set_encrypted_size(encrypted_size_for(2097153));
       }},
      {"empty", [](v1::ProfilePhoto& p) { p.mutable_image()->set_size(0); p.mutable_image()->set_encrypted_size(16); }},
      {"segment", [](v1::ProfilePhoto& p) { p.mutable_image()->set_segment_size(4096); }},
  };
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
  ASSERT_EQ(p.photos_size(), 3);
  EXPECT_TRUE(p.photos(0).thumbnail().empty());
  EXPECT_TRUE(p.photos(1).thumbnail().empty());
  EXPECT_EQ(p.photos(2).thumbnail().size(), 4u);

  v1::ProfilePhoto ph;
  ph.set_added_at_ms(1000);
  EXPECT_EQ(photo_expires_at_ms(ph), 1000 + 2592000000);
  ph.set_expires_at_ms(5);
  EXPECT_EQ(photo_expires_at_ms(ph), 5);
  ph.set_expires_at_ms(10 * 86400000LL);
  EXPECT_FALSE(photo_needs_reupload(ph, 3 * 86400000LL));
  EXPECT_TRUE(photo_needs_reupload(ph, 3 * 86400000LL + 1));
}

TEST(Profile, Phone) {
  EXPECT_EQ(profile_phone(" +4915112345678 "), "+4915112345678");
  EXPECT_EQ(profile_phone("4915112345678"), std::nullopt);
  EXPECT_EQ(profile_phone("+49 151 1234567"), std::nullopt);
  EXPECT_EQ(profile_phone("+1234567"), std::nullopt);     // 8 characters
  EXPECT_TRUE(profile_phone("+12345678"));                 // 9
  EXPECT_EQ(profile_phone("+1234567890123456"), std::nullopt);  // 17
}

TEST(Profile, Ordering) {
  v1::ProfileUpdate p;
  EXPECT_FALSE(full_profile_is_newer(p, 0));
  EXPECT_TRUE(stub_name_applies(p, 50));
  p.set_updated_at_ms(10);
  EXPECT_TRUE(full_profile_is_newer(p, 9));
  EXPECT_FALSE(full_profile_is_newer(p, 10));
  EXPECT_FALSE(stub_name_applies(p, 10));
  EXPECT_EQ(link_speed_class(5), std::nullopt);
  EXPECT_EQ(link_speed_class(4), 4);
  EXPECT_EQ(link_speed_class(0), std::nullopt);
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
  EXPECT_TRUE(stub.about().empty());
  EXPECT_EQ(stub.link_speed(), 3);
  EXPECT_TRUE(stub.bot());
  EXPECT_TRUE(should_attach_stub(own, 0, false));
  EXPECT_FALSE(should_attach_stub(v1::ProfileUpdate(), 0, false));
  EXPECT_TRUE(should_attach_stub(v1::ProfileUpdate(), 2, false));

  EXPECT_EQ(answer_profile_request(7, 7), ProfileAnswer::None);
  EXPECT_EQ(answer_profile_request(6, 7), ProfileAnswer::Full);
  EXPECT_EQ(answer_profile_request(0, std::nullopt), ProfileAnswer::Stub);
  EXPECT_EQ(answer_profile_request(3, std::nullopt), ProfileAnswer::None);
}

}  // namespace
}  // namespace orlind::proto
