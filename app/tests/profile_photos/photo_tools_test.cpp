// Preparing profile photos, previews, avatars and JPEG sizes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "features/profile/avatar_tools.h"
#include "features/profile/image_picker.h"
#include "features/profile/photo_codec.h"
#include "features/profile/profile_photo_tools.h"
#include "features/profile/tiny_jpeg.h"
#include "profile_photos/photo_fixtures.h"

namespace orlind::app {
namespace {

using testing::arrives;
using testing::decoded;
using testing::encoded;
using testing::gradient;
using testing::noise;

// fromHex skips characters that are not hex digits, so a slip in a literal gives shorter bytes,
// not an error.
QByteArray hex(const char* h) {
  return QByteArray::fromHex(h);
}

// Runs jpegSize over hand-built marker sequences. The size must come from a frame segment reached
// by walking the segments in order; a scan, an end marker or a broken length before it gives
// nullopt.
TEST(JpegSize, WalksSegmentsWithoutReadingPastTheEnd) {
  struct Case {
    const char* what;
    QByteArray bytes;
    std::optional<QSize> want;
  };
  // The first case reads this file whole. The last cuts it six bytes after the start of its FF C0
  // marker, which leaves a single byte of the height.
  const QByteArray real = encoded(gradient(37, 21), "jpeg");
  // SOF0 of 7 x 5 after the start: FF C0, length, precision, height, width.
  const QByteArray frame = hex("ffc0001108000500070301110002110003110000");
  // After the start, the frame's width ends at byte 11: start 2, marker 2, length 2, precision 1,
  // height 2, width 2. So ten bytes are one too few and eleven are enough, although the declared
  // length of 17 runs past both. C4, C8 and CC lie between the frame markers' codes but are not
  // frames. A segment length counts its own two bytes, which makes zero invalid.
  const Case cases[] = {
      {"Qt's JPEG", real, QSize(37, 21)},
      {"PNG", encoded(gradient(4, 4)), std::nullopt},
      {"empty", {}, std::nullopt},
      {"three bytes", hex("ffd8ff"), std::nullopt},
      {"not a start", hex("ffd9ffc0001108000500070301"), std::nullopt},
      {"frame right away", hex("ffd8") + frame, QSize(7, 5)},
      {"progressive", hex("ffd8ffc2001108001000200301110002110003110000"), QSize(32, 16)},
      {"lossless is a frame", hex("ffd8ffc3000b08000200030100"), QSize(3, 2)},
      {"scan before frame", hex("ffd8ffda000c03010002000300003f00") + frame, std::nullopt},
      {"end before frame", hex("ffd8ffd9") + frame, std::nullopt},
      {"fill bytes", hex("ffd8ffffff") + frame, QSize(7, 5)},
      {"markers without length", hex("ffd8ff01ffd0ffd7ffd8") + frame, QSize(7, 5)},
      {"tables skipped", hex("ffd8ffc40004aabbffc80004ccddffcc0004eeff") + frame, QSize(7, 5)},
      {"app segment skipped", hex("ffd8ffe000104a46494600010100000100010000") + frame, QSize(7, 5)},
      {"garbage between", hex("ffd8ffe0000400007f") + frame, std::nullopt},
      {"length past the end", hex("ffd8ffe0ffff0000"), std::nullopt},
      {"zero length", hex("ffd8ffe00000") + frame, std::nullopt},
      {"frame cut in its size", hex("ffd8ffc00011080005000007").left(10), std::nullopt},
      {"frame size just in", hex("ffd8ffc0001108000500070301").left(11), QSize(7, 5)},
      {"truncated real file", real.left(real.indexOf(QByteArray("\xff\xc0", 2)) + 6), std::nullopt},
  };
  // Bytes are built once in the table and copied per case, so the cases share no buffer.
  for (const Case& c : cases) {
    // An exact-size heap copy, so a read past the end is caught under ASan.
    auto* heap = new char[std::max<qsizetype>(1, c.bytes.size())];
    std::copy(c.bytes.begin(), c.bytes.end(), heap);
    // fromRawData makes no copy, so jpegSize reads the heap block itself. A QByteArray that owned
    // its data would have a terminator after the last byte, and reading one byte too far would go
    // unnoticed. The block has to live until the expectation has run.
    const QByteArray exact = QByteArray::fromRawData(heap, c.bytes.size());
    EXPECT_EQ(jpegSize(exact), c.want) << c.what;
    delete[] heap;
  }
}

struct Prepared {
  QSize photo;
  std::optional<QSize> thumbnail;
  std::optional<QSize> avatar;
};

// The photo's size is taken from the data's own fields, the other two from their JPEG headers. A
// picture that is absent and one whose size can't be read both end up as nullopt.
Prepared sizesOf(const PreparedPhotoData& d) {
  Prepared p{QSize(d.width, d.height), std::nullopt, std::nullopt};
  if (d.thumbnail) p.thumbnail = jpegSize(*d.thumbnail);
  if (d.avatar) p.avatar = jpegSize(*d.avatar);
  return p;
}

TEST(PrepareProfilePhoto, CutsScalesAndDerivesPreviewAndAvatar) {
  struct Case {
    QSize source;
    bool square;
    QSize photo;
    QSize thumbnail;
  };
  // Unsquared photos are held to 1600 on the longer side: 4000 x 3000 is scaled by 0.4 to 1600 x
  // 1200. Squared ones are cut to the shorter side first and then held to 1280, so 300 x 200 stays
  // at 200. Photos are not enlarged, while thumbnails are brought to 24 on the longer side even
  // from one pixel.
  const Case cases[] = {
      {{4000, 3000}, false, {1600, 1200}, {24, 18}},
      {{4000, 3000}, true, {1280, 1280}, {24, 24}},
      {{300, 200}, true, {200, 200}, {24, 24}},
      {{300, 200}, false, {300, 200}, {24, 16}},
      {{1000, 2000}, false, {800, 1600}, {12, 24}},
      {{1, 1}, true, {1, 1}, {24, 24}},
      {{1, 1}, false, {1, 1}, {24, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1x%2 square %3")
                     .arg(c.source.width())
                     .arg(c.source.height())
                     .arg(c.square)
                     .toStdString());
    const auto got = prepareProfilePhotoSync(
        encoded(gradient(c.source.width(), c.source.height()), "jpeg"), c.square);
    ASSERT_TRUE(got);
    const Prepared p = sizesOf(*got);
    EXPECT_EQ(p.photo, c.photo);
    // The width and height fields and the encoded file are separate statements of the same size,
    // so both are compared.
    EXPECT_EQ(jpegSize(got->jpeg), c.photo);
    EXPECT_LE(got->jpeg.size(), kPreparedMaxBytes);
    EXPECT_EQ(p.thumbnail, c.thumbnail);
    EXPECT_LE(got->thumbnail->size(), kThumbnailMaxBytes);
    // An avatar is made just for the squared variant, and at 512 even when the source is a single
    // pixel.
    if (c.square) {
      EXPECT_EQ(p.avatar, QSize(512, 512));
      EXPECT_LE(got->avatar->size(), kAvatarMaxBytes);
    } else {
      EXPECT_FALSE(got->avatar);
    }
  }
  // The last input has a valid beginning but has lost its pixel data, so recognising the format
  // must not be enough to succeed.
  for (const QByteArray& bad : {QByteArray(), QByteArray("not a picture"), hex("ffd8ffe0"),
                                encoded(gradient(20, 20)).left(40)})
    EXPECT_FALSE(prepareProfilePhotoSync(bad, true)) << bad.toHex().toStdString();
}

TEST(PrepareProfilePhoto, AppliesTheExifOrientation) {
  // A 40 x 20 JPEG marked "rotate 90": upright it is 20 x 40.
  QImage img = gradient(40, 20);
  QByteArray jpeg = encoded(img, "jpeg");
  // APP1 Exif, big-endian TIFF with one entry: Orientation (0x0112) = 6.
  const QByteArray exif =
      hex("ffe100224578696600004d4d002a00000008000101120003000000010006000000000000");
  // The segment goes right after the two-byte start marker. Its length 0x22 is 34: 2 for the
  // length itself, 6 for the Exif name, and 26 of TIFF (header 8, entry count 2, entry 12, next
  // offset 4).
  jpeg.insert(2, exif);
  const auto got = prepareProfilePhotoSync(jpeg, false);
  ASSERT_TRUE(got);
  EXPECT_EQ(QSize(got->width, got->height), QSize(20, 40));
}

TEST(ProfileThumbnail, FallsBackToSmallerSidesAndThenToNone) {
  // Smooth pictures fit at 24 pixels.
  EXPECT_EQ(jpegSize(*profileThumbnailSync(gradient(600, 300))), QSize(24, 12));
  // 24-pixel noise overflows at 24 and 20 pixels in every quality; at 16 it fits at
  // quality 25: sides are tried before qualities, the largest first.
  const QImage rough = noise(24, 24);
  const auto thumb = profileThumbnailSync(rough);
  ASSERT_TRUE(thumb);
  // Comparing whole files pins the side and the quality together; it relies on scaling and
  // encoding giving the same bytes for the same picture.
  EXPECT_EQ(*thumb, encodeTinyJpeg(photo::scaledTo(rough, 16, 16), 25));
  // Shows that quality 25 was needed: at the same side, quality 40 is still over the limit.
  EXPECT_GT(encodeTinyJpeg(photo::scaledTo(rough, 16, 16), 40).size(), kThumbnailMaxBytes);
  EXPECT_FALSE(profileThumbnailSync(QImage()));
}

TEST(ShrinkAvatar, StaysWithinTheByteLimitOnSidesOfSixteen) {
  struct Case {
    QImage picture;
    bool full;  // fits at 512
  };
  // Gradients compress well and must keep the full side, even when 3 x 5 has to be enlarged. Noise
  // compresses badly, so it forces the search down to smaller sides.
  const Case cases[] = {{gradient(2000, 1000), true},
                        {gradient(3, 5), true},
                        {noise(700, 600), false},
                        {noise(512, 512, 3), false}};
  for (const Case& c : cases) {
    const auto avatar = shrinkAvatarSync(encoded(c.picture));
    ASSERT_TRUE(avatar);
    EXPECT_LE(avatar->size(), kAvatarMaxBytes);
    const auto size = jpegSize(*avatar);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width(), size->height());
    EXPECT_EQ(size->width() % 16, 0);
    EXPECT_GE(size->width(), kAvatarMinSide);
    if (c.full)
      EXPECT_EQ(size->width(), 512);
    else
      EXPECT_LT(size->width(), 512);
    // A readable header does not prove that the rest of the file is sound, so the avatar is
    // decoded as well.
    EXPECT_FALSE(decoded(*avatar).isNull());
  }
  EXPECT_FALSE(shrinkAvatarSync(QByteArray("plain text")));
}

class PhotoToolsTest : public ::testing::Test {
 protected:
  // Members are built in this order, and tools takes both picker and a path inside dir, so these
  // two must stay above it.
  QTemporaryDir dir;
  FixedImagePicker picker;
  DeviceProfilePhotoTools tools{picker, dir.filePath("private/profile_photos")};
  QObject context;

  // Turns the callback interface into a plain return value: the reply is stored in got, and
  // arrives waits for it to be filled.
  PhotoResult<PreparedPhoto> prepare(const QByteArray& bytes, bool square) {
    std::optional<PhotoResult<PreparedPhoto>> got;
    tools.prepare(bytes, square, &context,
                  [&](PhotoResult<PreparedPhoto> r) { got = std::move(r); });
    // An ASSERT can't be used in a function that returns a value, so a reply that does not come is
    // recorded here and returned below as a failure.
    EXPECT_TRUE(arrives(got));
    return got ? *got : std::unexpected(PhotoError::failure("no reply"));
  }
};

// lstat reports on a link itself, not on its target. If the call fails, st stays zeroed and the
// result is 0, which matches neither 0600 nor 0700.
int modeOf(const QString& path) {
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return int(st.st_mode & 0777);
}

TEST_F(PhotoToolsTest, PreparedFilesArePrivateFreshAndRemovable) {
  const QByteArray bytes = encoded(gradient(300, 200), "jpeg");
  // The same bytes are prepared twice: the names must differ, so a name can't be derived from the
  // content.
  const auto a = prepare(bytes, true);
  const auto b = prepare(bytes, true);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->path, b->path);
  for (const PreparedPhoto* p : {&*a, &*b}) {
    EXPECT_TRUE(QFileInfo(p->path).fileName().contains(QRegularExpression("^[0-9a-f]{16}\\.jpg$")))
        << p->path.toStdString();
    EXPECT_EQ(QFileInfo(p->path).absolutePath(), QFileInfo(tools.folder()).absoluteFilePath());
    EXPECT_EQ(modeOf(p->path), 0600);
    EXPECT_EQ(tools.read(p->path), p->jpeg);
    EXPECT_EQ(QSize(p->width, p->height), QSize(200, 200));
    EXPECT_TRUE(p->thumbnail && p->avatar);
  }
  EXPECT_EQ(modeOf(tools.folder()), 0700);

  // Only files of the tools' folder are released.
  const QString outside = dir.filePath("keep.jpg");
  QFile f(outside);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // Releasing a path outside the folder must leave that file alone, and releasing a must not touch
  // b.
  tools.release(outside);
  tools.release(a->path);
  EXPECT_TRUE(QFile::exists(outside));
  EXPECT_FALSE(QFile::exists(a->path));
  EXPECT_TRUE(QFile::exists(b->path));
  EXPECT_FALSE(tools.read(a->path));
}

TEST_F(PhotoToolsTest, NonPicturesFailAsFormatErrorsAndWriteNothing) {
  for (const QByteArray& bad :
       {QByteArray("hello"), QByteArray(), encoded(gradient(9, 9)).left(30)}) {
    const auto got = prepare(bad, false);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().isFormat());
    EXPECT_EQ(got.error().message, "not an image");
  }
  // isEmpty is also true for a folder that does not exist, so this holds whether or not the folder
  // was created.
  EXPECT_TRUE(QDir(tools.folder()).isEmpty());
}

TEST_F(PhotoToolsTest, AFolderThatIsALinkIsRefused) {
  QDir().mkpath(dir.filePath("elsewhere"));
  QDir().mkpath(dir.filePath("private"));
  // The link takes the very path the tools write to. Its parent has to exist first, and nothing
  // may have created the folder yet, or linking would fail.
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), tools.folder()));
  const auto got = prepare(encoded(gradient(8, 8)), false);
  ASSERT_FALSE(got);
  // The picture itself is good, so the refusal must not be reported as a format error.
  EXPECT_FALSE(got.error().isFormat());
  EXPECT_TRUE(QDir(dir.filePath("elsewhere")).isEmpty());
}

}  // namespace
}  // namespace orlind::app
