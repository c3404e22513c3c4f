// The image and video encoders on real files: variant sizes and qualities,
// thumbnails, refusal of files that are not what they claim, and a small
// generated clip probed and re-encoded through GStreamer.

#include "data/media/media_encoder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>

#include "harness/qt_harness.h"
#include "media/test_clip.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

QString writeImage(const QTemporaryDir& dir, const QString& name, int w, int h,
                   const char* format = "PNG") {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(30, 120, 200));
  const QString path = dir.filePath(name);
  EXPECT_TRUE(img.save(path, format));
  return path;
}

QString writeBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir.filePath(name));
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return f.fileName();
}

quint32 crc32(const QByteArray& data) {
  quint32 c = 0xFFFFFFFFu;
  for (const char ch : data) {
    c ^= quint8(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A PNG whose header claims `w` x `h` pixels, with nothing behind it.
QByteArray pngClaiming(quint32 w, quint32 h) {
  QByteArray ihdr("IHDR");
  QByteArray dims(8, '\0');
  qToBigEndian(w, dims.data());
  qToBigEndian(h, dims.data() + 4);
  ihdr += dims + QByteArray("\x08\x02\x00\x00\x00", 5);
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray len(4, '\0'), crc(4, '\0');
  qToBigEndian(quint32(13), len.data());
  qToBigEndian(crc32(ihdr), crc.data());
  return out + len + ihdr + crc;
}

MediaResult<EncodedImage> encode(const QString& path, std::vector<MediaQuality> qs,
                                 const QString& out) {
  PlatformMediaEncoder enc;
  std::optional<MediaResult<EncodedImage>> got;
  enc.encodeImage(path, qs, out, [&](MediaResult<EncodedImage> r) { got = std::move(r); });
  EXPECT_TRUE(QmlHarness::waitFor([&] { return got.has_value(); }, 60s));
  return got.value_or(std::unexpected(MediaError::failed("no answer")));
}

TEST(ImageEncoder, LargePhotoGivesOneJpegPerQualityAtItsSizeAndTheHdSizeIsReported) {
  QTemporaryDir dir;
  const QString src = writeImage(dir, "big.png", 5000, 3000);
  const auto r = encode(src, {MediaQuality::Standard, MediaQuality::Hd}, dir.path());
  ASSERT_TRUE(r) << r.error().message.toStdString();
  ASSERT_EQ(r->paths.size(), 2u);
  const QImage standard(r->paths.at(MediaQuality::Standard));
  const QImage hd(r->paths.at(MediaQuality::Hd));
  EXPECT_EQ(standard.size(), QSize(2048, 1229));
  EXPECT_EQ(hd.size(), QSize(4096, 2458));
  EXPECT_EQ(QImageReader(r->paths.at(MediaQuality::Hd)).format(), "jpeg");
  EXPECT_TRUE(r->paths.at(MediaQuality::Hd).endsWith("-hd.jpg"));
  EXPECT_EQ(r->width, 4096);
  EXPECT_EQ(r->height, 2458);
  QImage thumb;
  ASSERT_TRUE(thumb.loadFromData(r->thumbnail, "JPEG"));
  EXPECT_EQ(thumb.width(), 40);
}

TEST(ImageEncoder, SmallPhotoIsNeverEnlargedAndPortraitIsFittedByHeight) {
  QTemporaryDir dir;
  const auto small = encode(writeImage(dir, "small.png", 1000, 800),
                            {MediaQuality::Low, MediaQuality::Hd}, dir.path());
  ASSERT_TRUE(small);
  for (const auto& [q, p] : small->paths) EXPECT_EQ(QImage(p).size(), QSize(1000, 800));
  const auto tall =
      encode(writeImage(dir, "tall.jpg", 1500, 3000, "JPEG"), {MediaQuality::Low}, dir.path());
  ASSERT_TRUE(tall);
  EXPECT_EQ(QImage(tall->paths.at(MediaQuality::Low)).size(), QSize(640, 1280));
}

// A JPEG whose EXIF block says "rotate 90 degrees clockwise to view" and names a camera.
QByteArray rotatedJpeg(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::blue);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 4; ++x) img.setPixel(x, y, qRgb(255, 0, 0));  // red band on the left
  QByteArray jpeg;
  QBuffer b(&jpeg);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "JPEG", 95);
  QByteArray tiff("II*\0\x08\0\0\0", 8);
  tiff += QByteArray("\x02\0", 2);                               // two entries
  tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12);  // Orientation = 6
  tiff += QByteArray("\x0f\x01\x02\0\x08\0\0\0\x26\0\0\0", 12);  // Make, 8 bytes at 38
  tiff += QByteArray("\0\0\0\0", 4);                             // no next IFD
  tiff += QByteArray("SpyCam1\0", 8);
  const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
  QByteArray seg("\xFF\xE1", 2);
  seg.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xFF));
  return jpeg.left(2) + seg + exif + jpeg.mid(2);
}

TEST(ImageEncoder, AnImageIsTurnedUprightAndLosesItsMetadata) {
  QTemporaryDir dir;
  QFile f(dir.filePath("portrait.jpg"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(rotatedJpeg(400, 300));
  f.close();
  const auto r = encode(f.fileName(), {MediaQuality::Low}, dir.path());
  ASSERT_TRUE(r) << r.error().message.toStdString();
  const QString out = r->paths.at(MediaQuality::Low);
  const QImage upright(out);
  EXPECT_EQ(upright.size(), QSize(300, 400));
  EXPECT_GT(qRed(upright.pixel(150, 20)), 200);  // the left band is now at the top
  EXPECT_LT(qRed(upright.pixel(150, 380)), 60);
  QFile written(out);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray bytes = written.readAll();
  EXPECT_FALSE(bytes.contains("Exif"));
  EXPECT_FALSE(bytes.contains("SpyCam1"));
  EXPECT_EQ(r->width, 300);
  EXPECT_EQ(r->height, 400);
}

TEST(ImageEncoder, HostileFilesAreRefusedWithAClearErrorAndWriteNothing) {
  QTemporaryDir dir;
  QByteArray jpeg;
  {
    QImage img(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) img.setPixel(x, y, qRgb(x, y, (x * y) & 255));
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&b, "JPEG", 90));
  }
  struct Case {
    const char* what;
    QString path;
  } cases[] = {
      {"text named as a picture", writeBytes(dir, "note.jpg", "just some words, no picture")},
      {"truncated jpeg", writeBytes(dir, "cut.jpg", jpeg.left(jpeg.size() / 2))},
      {"huge claimed size", writeBytes(dir, "huge.png", pngClaiming(100000, 100000))},
      {"empty file", writeBytes(dir, "empty.png", QByteArray())},
      {"missing file", dir.filePath("gone.png")},
  };
  QTemporaryDir out;
  for (const Case& c : cases) {
    const auto r = encode(c.path, {MediaQuality::Standard}, out.path());
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().kind == MediaError::Kind::Unsupported ||
                r.error().kind == MediaError::Kind::Failed)
        << c.what;
    EXPECT_FALSE(r.error().message.isEmpty()) << c.what;
    EXPECT_TRUE(QDir(out.path()).isEmpty()) << c.what;
  }
}

TEST(VideoEncoder, OutputSizeKeepsTheShorterSideWithinTheSpecAndEven) {
  struct Case {
    int w, h;
    MediaQuality q;
    QSize want;
  } cases[] = {
      {1920, 1080, MediaQuality::Low, {854, 480}},
      {1280, 720, MediaQuality::Standard, {1280, 720}},
      {1080, 1920, MediaQuality::Standard, {720, 1280}},
      {641, 361, MediaQuality::Hd, {642, 362}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(videoOutputSize(c.w, c.h, *videoFormOf(c.q)), c.want) << c.w << "x" << c.h;
  EXPECT_FALSE(videoFormOf(MediaQuality::Original));
  EXPECT_EQ(videoFormOf(MediaQuality::Low)->bitRate, 600000);
}

TEST(VideoEncoder, AClipIsProbedAndReencodedAtTheLowSizeWithProgressAndAThumbnail) {
  QTemporaryDir dir;
  const QString clip = orlind::testing::makeTestClip(dir.path());
  ASSERT_FALSE(clip.isEmpty());
  PlatformMediaEncoder enc;
  std::optional<MediaResult<VideoInfo>> info;
  enc.probeVideo(clip, [&](MediaResult<VideoInfo> r) { info = std::move(r); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return info.has_value(); }, 60s));
  ASSERT_TRUE(*info) << (*info).error().message.toStdString();
  EXPECT_EQ((*info)->width, 1280);
  EXPECT_EQ((*info)->height, 720);
  EXPECT_NEAR((*info)->durationMs, 1000, 100);
  ASSERT_TRUE((*info)->thumbnail);
  EXPECT_EQ(QImage::fromData(*(*info)->thumbnail, "JPEG").width(), 40);

  std::vector<double> progress;
  std::optional<MediaResult<QString>> out;
  enc.encodeVideo(
      clip, MediaQuality::Low, dir.filePath("low.mp4"), std::make_shared<EncodeCancel>(),
      [&](double p) { progress.push_back(p); },
      [&](MediaResult<QString> r) { out = std::move(r); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, 120s));
  ASSERT_TRUE(*out) << (*out).error().message.toStdString();
  std::optional<MediaResult<VideoInfo>> again;
  enc.probeVideo(**out, [&](MediaResult<VideoInfo> r) { again = std::move(r); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return again.has_value(); }, 60s));
  ASSERT_TRUE(*again);
  EXPECT_EQ((*again)->width, 854);
  EXPECT_EQ((*again)->height, 480);
  for (double p : progress) EXPECT_TRUE(p >= 0 && p <= 1);
}

TEST(VideoEncoder, AClipWithoutSoundIsReencodedToo) {
  QTemporaryDir dir;
  const QString clip = orlind::testing::makeTestClip(dir.path(), true);
  ASSERT_FALSE(clip.isEmpty());
  PlatformMediaEncoder enc;
  std::optional<MediaResult<QString>> out;
  enc.encodeVideo(clip, MediaQuality::Standard, dir.filePath("std.mp4"), std::make_shared<EncodeCancel>(), {},
                  [&](MediaResult<QString> r) { out = std::move(r); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, 120s));
  ASSERT_TRUE(*out) << (*out).error().message.toStdString();
  EXPECT_GT(QFileInfo(**out).size(), 0);
}

TEST(VideoEncoder, ACancelledTokenStopsBeforeStartAndAFileThatIsNoVideoIsRefused) {
  QTemporaryDir dir;
  PlatformMediaEncoder enc;
  auto cancel = std::make_shared<EncodeCancel>();
  cancel->cancel();
  std::optional<MediaResult<QString>> out;
  enc.encodeVideo(writeBytes(dir, "x.mp4", "nope"), MediaQuality::Low, dir.filePath("o.mp4"),
                  cancel, {}, [&](MediaResult<QString> r) { out = std::move(r); });
  ASSERT_TRUE(out && !*out);
  EXPECT_EQ((*out).error().kind, MediaError::Kind::Cancelled);

  std::optional<MediaResult<VideoInfo>> info;
  enc.probeVideo(writeBytes(dir, "y.mp4", QByteArray(4096, 'z')),
                 [&](MediaResult<VideoInfo> r) { info = std::move(r); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return info.has_value(); }, 60s));
  ASSERT_FALSE(*info);
  EXPECT_FALSE((*info).error().message.isEmpty());
}

TEST(EncodeCancel, RunsEachCallbackOnceInOrder) {
  EncodeCancel c;
  std::vector<int> calls;
  c.onCancel([&] { calls.push_back(1); });
  c.onCancel([&] { calls.push_back(2); });
  c.cancel();
  c.cancel();
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  EXPECT_TRUE(c.cancelled());
}

}  // namespace
}  // namespace orlind::app
