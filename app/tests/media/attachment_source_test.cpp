// Files from outside the messenger: the Windows clipboard bitmap, the clipboard's files and
// pictures, drops and the clean-up of old pasted pictures.

#include "data/media/attachment_source.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include "data/media/incoming_share.h"
#include "data/media/win_clipboard.h"

namespace orlind::app {
namespace {

// Uses EXPECT because the fatal ASSERT macros need a function that returns void, and this one
// returns the path so that calls can be nested.
QString touch(const QString& path, const QByteArray& bytes = "x") {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

// A bottom-up DIB: header of `headerSize` bytes, then `extra` colour bytes, then pixels.
QByteArray dib(quint32 headerSize, quint16 bits, quint32 compression, quint32 used, int w, int h,
               const QByteArray& extra, const QByteArray& pixels) {
  // The fields of the 40-byte header are always there; a smaller size only claims less.
  QByteArray d(std::max<quint32>(headerSize, 40), '\0');
  // The fields sit at the fixed offsets of a Windows bitmap header, all little-endian. The size
  // written is the claimed one, even when the buffer is longer. A positive height means that the
  // rows run from bottom to top.
  qToLittleEndian<quint32>(headerSize, d.data());
  qToLittleEndian<qint32>(w, d.data() + 4);
  qToLittleEndian<qint32>(h, d.data() + 8);
  qToLittleEndian<quint16>(1, d.data() + 12);
  qToLittleEndian<quint16>(bits, d.data() + 14);
  qToLittleEndian<quint32>(compression, d.data() + 16);
  qToLittleEndian<quint32>(quint32(pixels.size()), d.data() + 20);
  qToLittleEndian<quint32>(used, d.data() + 32);
  // Four masks of 4 bytes follow the first 40, so a header needs at least 56 bytes to hold them.
  // With a 40-byte header the masks have to come in `extra`, after the header.
  if (headerSize >= 56 && compression == 3) {
    // Masks inside a V4/V5 header: red, green, blue, alpha.
    qToLittleEndian<quint32>(0x00FF0000u, d.data() + 40);
    qToLittleEndian<quint32>(0x0000FF00u, d.data() + 44);
    qToLittleEndian<quint32>(0x000000FFu, d.data() + 48);
    qToLittleEndian<quint32>(0xFF000000u, d.data() + 52);
  }
  return d + extra + pixels;
}

QByteArray bgra(int n, quint8 alpha) {
  QByteArray p;
  // The bytes are blue 0x20, green 0x40, red 0x80, then alpha. At 4 bytes a pixel, rows need no
  // padding, so n pixels can be cut into rows of any width.
  for (int i = 0; i < n; ++i) p += QByteArray("\x20\x40\x80", 3) + char(alpha);
  return p;
}

TEST(WinClipboard, BitmapsBecomePngsWithTheirAlphaOrOpaque) {
  // Alpha 0 in every pixel is read as "no alpha given" and not as a fully transparent picture, so
  // the result has to be opaque.
  const QByteArray zero = dib(124, 32, 3, 0, 2, 2, {}, bgra(4, 0));
  const auto opaque = dibToPng(zero);
  ASSERT_TRUE(opaque);
  const QImage a = QImage::fromData(*opaque, "PNG");
  ASSERT_FALSE(a.isNull());
  EXPECT_EQ(qAlpha(a.pixel(0, 0)), 255);
  EXPECT_EQ(qRed(a.pixel(1, 1)), 0x80);

  QByteArray mixed = bgra(4, 0);
  // Byte 3 is the alpha of the first pixel. One value other than 0 is enough for the alpha channel
  // to be kept.
  mixed[3] = char(0x40);
  const auto kept = dibToPng(dib(124, 32, 3, 0, 2, 2, {}, mixed));
  ASSERT_TRUE(kept);
  const QImage b = QImage::fromData(*kept, "PNG");
  ASSERT_TRUE(b.hasAlphaChannel());
  EXPECT_EQ(qAlpha(b.pixel(0, 1)), 0x40);  // bottom-up: the first pixel is the lower left one

  // A complete BMP file is taken as well.
  const auto fromFile = dibToBmp(*dibToBmp(zero));
  // The input was already the output of dibToBmp, so equal bytes show that no second file header
  // is put in front.
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(*fromFile, *dibToBmp(zero));
}

TEST(WinClipboard, PixelOffsetsAndMalformedHeaders) {
  const QByteArray eightBit =
      dib(40, 8, 0, 0, 4, 1, QByteArray(256 * 4, '\0'), QByteArray(4, '\1'));
  const auto bmp = dibToBmp(eightBit);
  ASSERT_TRUE(bmp);
  // A BMP file starts with a 14-byte header holding the file size at byte 2 and the offset of the
  // pixels at byte 10. A used count of 0 at 8 bits means the full palette of 256 entries of 4
  // bytes, so the pixels start at 14 + 40 + 1024 = 1078.
  EXPECT_EQ(qFromLittleEndian<quint32>(bmp->constData() + 10), 14u + 40 + 256 * 4);
  EXPECT_EQ(qFromLittleEndian<quint32>(bmp->constData() + 2), quint32(14 + eightBit.size()));
  const auto masks = dibToBmp(dib(40, 32, 3, 0, 1, 1, QByteArray(12, '\0'), bgra(1, 0)));
  ASSERT_TRUE(masks);
  // Here three masks of 4 bytes stand between header and pixels, giving 14 + 40 + 12 = 66. Leaving
  // them out would make the masks read as pixels.
  EXPECT_EQ(qFromLittleEndian<quint32>(masks->constData() + 10), 14u + 40 + 12);

  QByteArray hugeHeader = dib(40, 24, 0, 0, 1, 1, {}, QByteArray(4, '\0'));
  // The size is patched in afterwards because dib() allocates as many bytes as the header claims.
  qToLittleEndian<quint32>(0xFFFFFFF0u, hugeHeader.data());
  QByteArray paletteBeyondData = dib(40, 8, 0, 0, 1, 1, {}, QByteArray(4, '\0'));
  QByteArray giantPicture = dib(40, 24, 0, 0, 1 << 30, 1 << 30, {}, QByteArray(12, '\0'));
  struct Case {
    const char* what;
    QByteArray data;
  } bad[] = {
      {"empty", {}},
      {"short", QByteArray(39, '\x28')},
      {"header below 40", dib(12, 24, 0, 0, 1, 1, {}, QByteArray(40, '\0'))},
      {"header beyond the data", hugeHeader},
      {"palette beyond the data", paletteBeyondData},
      {"BM and nothing else", QByteArray("BM") + QByteArray(20, '\0')},
      {"claims a giant picture", giantPicture},
  };
  // The palette case claims 1024 bytes of colours but has only 4 bytes after its header. The case
  // below 40 has a buffer of 80 bytes, so it is the claimed size of 12 that is wrong and not the
  // length.
  for (const Case& c : bad) EXPECT_FALSE(dibToPng(c.data)) << c.what;
}

TEST(Clipboard, FilesWinOverThePictureAndMissingFilesGiveNothing) {
  QTemporaryDir dir;
  const QString a = touch(dir.filePath("a.pdf"));
  const QString b = touch(dir.filePath("b.png"));
  QImage pic(8, 8, QImage::Format_RGB32);
  pic.fill(Qt::red);

  QMimeData both;
  both.setUrls({QUrl::fromLocalFile(b), QUrl::fromLocalFile(dir.filePath("gone.txt")),
                QUrl::fromLocalFile(a)});
  both.setImageData(pic);
  auto got = mediaFromClipboard(both, dir.path());
  // The missing file is dropped without failing the rest, and the others keep the clipboard's
  // order, b before a.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].path, b);
  EXPECT_EQ(got[1].path, a);

  QMimeData stale;
  stale.setUrls({QUrl::fromLocalFile(dir.filePath("gone.txt")), QUrl("https://example.org/x.png")});
  stale.setImageData(pic);
  // Neither address gives a local file, yet the picture is not used as a fallback: the presence of
  // file addresses alone decides against it.
  EXPECT_TRUE(mediaFromClipboard(stale, dir.path()).empty());

  QMimeData picture;
  picture.setImageData(pic);
  got = mediaFromClipboard(picture, dir.path());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].name.startsWith("pasted-"));
  EXPECT_EQ(got[0].kind, AttachmentKind::Image);
  EXPECT_EQ(QImage(got[0].path).size(), QSize(8, 8));
  // A pasted picture may be private, so the file written for it must not be readable by the group
  // or by others.
  EXPECT_EQ(
      QFileInfo(got[0].path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

  EXPECT_TRUE(mediaFromClipboard(QMimeData(), dir.path()).empty());
}

TEST(Drop, ADibBecomesAPngBesideItAndAnythingElseStaysAsDropped) {
  QTemporaryDir dir;
  // The upper-case ending shows that the file type is recognised regardless of case.
  const QString d = touch(dir.filePath("Clip.DIB"), dib(40, 32, 0, 0, 2, 2, {}, bgra(4, 0)));
  const PickedMedia m = droppedMedia(d, "Clip.DIB");
  EXPECT_EQ(m.path, dir.filePath("Clip.png"));
  EXPECT_EQ(m.name, "Clip.png");
  EXPECT_EQ(m.kind, AttachmentKind::Image);

  const QString broken = touch(dir.filePath("bad.dib"), "not a bitmap");
  EXPECT_EQ(droppedMedia(broken, "bad.dib").path, broken);
  const QString doc = touch(dir.filePath("x.pdf"));
  // The name passed in is what gets shown; the path's own x.pdf does not replace it.
  EXPECT_EQ(droppedMedia(doc, "Shown.pdf").name, "Shown.pdf");
}

TEST(TempCleanUp, OldPastedPicturesAndDropFoldersGoYoungOnesAndOthersStay) {
  QTemporaryDir temp, system;
  const QString old = touch(temp.filePath("pasted-1.png"));
  const QString young = touch(temp.filePath("pasted-2.png"));
  const QString other = touch(temp.filePath("keep-1.png"));
  QDir().mkpath(system.filePath("orlind-drop/a"));
  touch(system.filePath("orlind-drop/a/f.dib"));
  // The time is taken from the file's own timestamp and handed to the clean-up, so the result does
  // not hang on how long the test runs.
  const QDateTime now = QFileInfo(young).lastModified().addSecs(3600);
  // Eight days after the old picture was made; the young one is an hour old.
  QFile f(old);
  // setFileTime works only on an open file, and ReadWrite opens it without emptying it.
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(now.addDays(-8), QFileDevice::FileModificationTime));
  f.close();
  // The limit is seven days in seconds. The picture aged eight days goes, while the one-hour-old
  // picture and the drop folder made in this test stay.
  cleanPastedTemp(temp.path(), 7 * 24 * 3600, system.path(), now);
  EXPECT_FALSE(QFileInfo::exists(old));
  EXPECT_TRUE(QFileInfo::exists(young));
  EXPECT_TRUE(QFileInfo::exists(other));
  EXPECT_TRUE(QFileInfo::exists(system.filePath("orlind-drop/a")));
  // Nine days later, the young picture and the drop folder have passed the limit too.
  cleanPastedTemp(temp.path(), 7 * 24 * 3600, system.path(), now.addDays(9));
  EXPECT_FALSE(QFileInfo::exists(young));
  EXPECT_FALSE(QFileInfo::exists(system.filePath("orlind-drop/a")));
  cleanPastedTemp(temp.filePath("no-such-folder"), 1, system.filePath("nothing"), now);  // silent
}

TEST(ChatShare, ASharedItemIsTakenOnlyByItsOwnChatAndOnlyOnce) {
  ChatShareNotifier n;
  EXPECT_FALSE(n.takeFor("u-a"));
  n.set(ChatShare{"u-a", IncomingShare{"look", {}}});
  EXPECT_FALSE(n.takeFor("u-b"));
  // Asking for the wrong chat must not use up the item, or the right chat would find nothing.
  ASSERT_TRUE(n.waiting());
  const auto got = n.takeFor("u-a");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, "look");
  EXPECT_FALSE(n.waiting());
  EXPECT_FALSE(n.takeFor("u-a"));
}

}  // namespace
}  // namespace orlind::app
