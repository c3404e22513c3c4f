// Names of media files in a message's folder, and the preparation of a sent file as a
// variant: the copy, its key, sealed size and digest, and the refusals.
#include "messenger/records/media/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "account/attachments.h"
#include "test_support/temp_dir.h"

namespace orlind::messenger::media {
namespace {

namespace fs = std::filesystem;
using store::AttachmentKind;
using store::MediaQuality;
using store::StoredAttachment;

// Leaving out the name gives an attachment with no file name at all, which differs from a blank
// one; the cases below use both.
StoredAttachment attachment(AttachmentKind kind, std::string mime,
                            std::optional<std::string> name = std::nullopt) {
  StoredAttachment a;
  a.kind = kind;
  a.mime_type = std::move(mime);
  a.file_name = std::move(name);
  return a;
}

// A File with a usable name keeps that name after cleaning. Everything else is named after its
// quality, with an extension taken from the file name if that is usable, then from the type, and
// finally .bin.
TEST(LocalFile, NamedFilesKeepASafeNameAndOtherMediaAreNamedByQualityAndType) {
  // The 126 letters are cut to 100 and .docx is put back, giving 105 characters. The later case
  // with .extension9 loses its extension and keeps just 100 letters.
  const std::string long_name = std::string(126, 'a') + ".docx";  // 131 characters
  struct Case {
    const char* what;
    StoredAttachment a;
    MediaQuality q;
    std::string expected;
  } cases[] = {
      {"colon, question mark, dots and spaces at the ends",
       attachment(AttachmentKind::File, "text/plain", " .Ré:sumé? (v2)[1]+,_-.pdf. "),
       MediaQuality::Standard, "Ré_sumé_ (v2)[1]+,_-.pdf"},
      {"slashes cannot leave the folder", attachment(AttachmentKind::File, "", "../../etc/passwd"),
       MediaQuality::Hd, "_.._etc_passwd"},
      {"reserved name in any case", attachment(AttachmentKind::File, "", "con.tar.gz"),
       MediaQuality::Low, "file_con.tar.gz"},
      {"COM3 is not reserved", attachment(AttachmentKind::File, "", "COM3.txt"), MediaQuality::Low,
       "COM3.txt"},
      {"only dots and spaces", attachment(AttachmentKind::File, "", " . .. "), MediaQuality::Low,
       "file_"},
      {"long name with a short extension", attachment(AttachmentKind::File, "", long_name),
       MediaQuality::Low, std::string(100, 'a') + ".docx"},
      {"long name with a long extension",
       attachment(AttachmentKind::File, "", std::string(121, 'b') + ".extension9"),
       MediaQuality::Low, std::string(100, 'b')},
      {"jpeg type in upper case with a parameter",
       attachment(AttachmentKind::Image, " IMAGE/JPEG ; q=1"), MediaQuality::Standard,
       "standard.jpg"},
      {"file name's extension wins, lower-cased",
       attachment(AttachmentKind::Image, "image/jpeg", "IMG_1.HEIC"), MediaQuality::Hd, "hd.heic"},
      {"unusable extension falls back to the type",
       attachment(AttachmentKind::Image, "image/jpeg", "x.jp-g"), MediaQuality::Low, "low.jpg"},
      {"unknown type and no name", attachment(AttachmentKind::Video, "video/x-odd"),
       MediaQuality::Original, "original.bin"},
      {"blank file name of a File", attachment(AttachmentKind::File, "audio/mpeg", "  "),
       MediaQuality::Standard, "standard.mp3"},
  };
  for (const auto& c : cases) {
    // The folder is taken as given and one path component is added, so a cleaned name must not
    // contain a slash.
    EXPECT_EQ(local_file("/m/id", c.a, c.q), fs::path("/m/id") / c.expected) << c.what;
  }
  // A variant's own type decides over the attachment's.
  auto voice = attachment(AttachmentKind::Voice, "audio/ogg");
  // The Low variant says audio/mp4 and gives low.m4a although the attachment says audio/ogg. No Hd
  // variant is listed, so the last check falls back to the attachment's type and expects hd.ogg.
  voice.variants.push_back({});
  voice.variants.back().quality = MediaQuality::Low;
  voice.variants.back().mime_type = "audio/mp4";
  EXPECT_EQ(local_file("/m", voice, MediaQuality::Low), fs::path("/m/low.m4a"));
  EXPECT_EQ(local_file("/m", voice, MediaQuality::Hd), fs::path("/m/hd.ogg"));
}

struct Prepare : ::testing::Test {
  test_support::TempDir dir{"orlind-prepare"};
  // The stream is a temporary that closes at the end of its statement, so the bytes are written
  // out before the path is returned.
  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.file(name), std::ios::binary) << bytes;
    return dir.file(name);
  }
};

TEST_F(Prepare, TheCopyIsPrivateAndItsVariantDescribesItsSealedForm) {
  // The content is 65537 bytes, one more than 64 KiB.
  const fs::path source = write("photo.jpg", std::string(65537, 'p'));
  ::chmod(source.c_str(), 0644);
  const fs::path folder = dir.path() / "media" / "msg-1";
  const auto a = attachment(AttachmentKind::Image, "image/jpeg");
  auto v = prepare_variant(folder, a, MediaQuality::Standard, source, "image/jpeg");
  ASSERT_TRUE(v) << v.error().text();
  const fs::path copy = folder / "standard.jpg";
  EXPECT_EQ(v->source_path, copy.string());
  EXPECT_EQ(v->size, 65537u);
  // The sealed size is 65537 + 32, so it can be told apart from the plain size in the line above.
  EXPECT_EQ(v->encrypted_size, 65569u);
  EXPECT_EQ(v->key.size(), 32u);
  EXPECT_TRUE(v->mime_type.empty());  // the attachment's own type
  EXPECT_TRUE(v->blob_id.empty());
  // The digest is computed again from the copy with the variant's own key and plain size. The two
  // can agree only because sealing the same bytes under the same key gives the same result.
  auto digest = account::attachments::Sealer::digest(v->key, copy, 65537);
  ASSERT_TRUE(digest);
  EXPECT_EQ(v->digest, std::vector<std::uint8_t>(digest->begin(), digest->end()));
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  // The source was set to mode 0644, so these owner-only bits show that the copy does not take
  // over the mode of its source.
  EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // Another type for this variant is kept; a second preparation draws a new key.
  auto again = prepare_variant(folder, a, MediaQuality::Standard, source, "image/png");
  ASSERT_TRUE(again);
  // The type is recorded here because image/png differs from the attachment's image/jpeg; the
  // first variant left it empty as both were equal. The type passed in also decides the extension.
  EXPECT_EQ(again->mime_type, "image/png");
  EXPECT_EQ(again->source_path, (folder / "standard.png").string());
  EXPECT_NE(again->key, v->key);

  // A source that already is the target is measured where it lies.
  auto in_place = prepare_variant(folder, a, MediaQuality::Standard, copy, "image/jpeg");
  ASSERT_TRUE(in_place);
  // Source and target are one file here. An ordinary copy that truncated its target first would
  // leave it empty, and the unchanged size shows that this did not happen.
  EXPECT_EQ(in_place->size, 65537u);
}

TEST_F(Prepare, RefusalsNameTheirCause) {
  const auto a = attachment(AttachmentKind::File, "application/pdf", "doc.pdf");
  const fs::path limit = write("limit.bin", "");
  // Resizing gives the file a length just over the limit without the test having to write that
  // much content.
  fs::resize_file(limit, kMaxMediaFileBytes + 1);
  const fs::path blocker = write("blocker", "x");  // a file where the folder should be
  struct Case {
    fs::path dir, source;
    const char* text;
  } cases[] = {
      {dir.path() / "m", dir.file("missing"), "invalid argument: media file cannot be read"},
      {dir.path() / "m", dir.path(), "invalid argument: media path is not a file"},
      {dir.path() / "m", limit, "invalid argument: media file is over 100 MB"},
      {blocker / "m", write("small", "s"), "invalid argument: media folder cannot be created"},
  };
  // Each case has one thing wrong, so the message can be tied to its cause. The last case has a
  // readable source and fails only because a parent of its folder is a regular file.
  for (const auto& c : cases) {
    auto r = prepare_variant(c.dir, a, MediaQuality::Standard, c.source, "application/pdf");
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.text);
  }
  // Exactly at the limit is accepted.
  fs::resize_file(limit, kMaxMediaFileBytes);
  auto at_limit = prepare_variant(dir.path() / "m", a, MediaQuality::Standard, limit, "");
  ASSERT_TRUE(at_limit) << at_limit.error().text();
  // 104857600 is 100 * 1024 * 1024 and is the sealed size. The limit on the plain file is
  // therefore lower by what sealing adds.
  EXPECT_EQ(at_limit->encrypted_size, 104857600u);
}

// The flag asks for HD to wait for Wi-Fi. With Hd in the list it moves Hd to wifi_only; without Hd
// in the list it sets hd_later instead. With the flag off, Hd is not held back.
TEST(PlanHd, HdWaitsForWifiOrIsAskedForLater) {
  MediaPlan plan;
  plan_hd({MediaQuality::Standard, MediaQuality::Hd}, true, plan);
  EXPECT_EQ(plan.wifi_only, std::vector<MediaQuality>{MediaQuality::Hd});
  EXPECT_FALSE(plan.hd_later);
  // plan_hd writes into the plan it is given, so each call gets a new one and no result carries
  // over.
  MediaPlan now;
  plan_hd({MediaQuality::Standard, MediaQuality::Hd}, false, now);
  EXPECT_TRUE(now.wifi_only.empty());
  MediaPlan later;
  plan_hd({MediaQuality::Standard}, true, later);
  EXPECT_TRUE(later.hd_later);
  EXPECT_TRUE(later.wifi_only.empty());
}

}  // namespace
}  // namespace orlind::messenger::media
