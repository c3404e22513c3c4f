// The small encoder's files against two independent decoders (libjpeg-turbo
// and Qt's reader), and their byte layout.
#include "features/profile/tiny_jpeg.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <QBuffer>
#include <QImageReader>
#include <cmath>
#include <vector>

namespace orlind::app {
namespace {

// A smooth picture: gentle gradients in every channel.
QImage smooth(int w, int h) {
  // Dividing by the last index lets each channel reach its end value at the far edge: red runs
  // from 60 to 180, green from 90 to 170, blue from 200 down to 140. The max keeps a one-pixel
  // side from dividing by zero.
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y,
                   qRgb(60 + 120 * x / std::max(1, w - 1), 90 + 80 * y / std::max(1, h - 1),
                        200 - 60 * (x + y) / std::max(1, w + h - 2)));
  return img;
}

// Peak signal-to-noise ratio in decibels over the three channels; b is read at a's coordinates, so
// the sizes must match. An error of 8 in each channel gives a mean square of 64 and about 30 dB,
// the bound used below.
double psnr(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += d * d;
    }
  const double mse = sum / (3.0 * a.width() * a.height());
  // Equal pictures have no error and would divide by zero; 99 stands in as a value above the
  // bound.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Returns a null image if either the header or the pixels can't be decoded, which the callers
// notice through the size.
QImage decodeWithTurbo(const QByteArray& jpeg) {
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, cs = 0;
  auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
  QImage out;
  if (tjDecompressHeader3(h, data, jpeg.size(), &w, &ht, &sub, &cs) == 0) {
    // Three bytes per pixel without row padding. The pitch of 0 passed below asks for the same
    // packing, and the index into rgb depends on it.
    std::vector<unsigned char> rgb(std::size_t(w) * ht * 3);
    if (tjDecompress2(h, data, jpeg.size(), rgb.data(), w, 0, ht, TJPF_RGB, 0) == 0) {
      out = QImage(w, ht, QImage::Format_RGB32);
      for (int y = 0; y < ht; ++y)
        for (int x = 0; x < w; ++x) {
          const unsigned char* p = &rgb[(std::size_t(y) * w + x) * 3];
          out.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    }
  }
  // Reached on success and failure alike, because the checks above nest and do not return early.
  tjDestroy(h);
  return out;
}

QImage decodeWithQt(const QByteArray& jpeg) {
  // QBuffer wants a pointer to a non-const array, hence the copy, which must outlive the reader.
  QByteArray copy = jpeg;
  QBuffer buf(&copy);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf, "jpeg");
  return reader.read().convertToFormat(QImage::Format_RGB32);
}

TEST(TinyJpeg, DecodesInTwoDecodersAtEverySizeAndQuality) {
  // Mixes sides that fill whole 8 x 8 blocks with sides that end inside one, such as 17 x 9, where
  // the encoder has to pad.
  const QSize sizes[] = {{1, 1},   {7, 5},   {8, 8},  {12, 12}, {17, 9},
                         {24, 18}, {23, 24}, {9, 17}, {24, 24}};
  for (const QSize s : sizes) {
    const QImage src = smooth(s.width(), s.height());
    for (int q : {15, 25, 40, 100}) {
      SCOPED_TRACE(QStringLiteral("%1x%2 q%3").arg(s.width()).arg(s.height()).arg(q).toStdString());
      const QByteArray jpeg = encodeTinyJpeg(src, q);
      const QImage turbo = decodeWithTurbo(jpeg);
      const QImage qt = decodeWithQt(jpeg);
      // The sizes are asserted first because psnr reads both pictures at the same coordinates.
      ASSERT_EQ(turbo.size(), s);
      ASSERT_EQ(qt.size(), s);
      // Smooth pictures stay above 30 dB at every quality previews use (about
      // 32 dB at the worst, quality 15).
      EXPECT_GT(psnr(src, turbo), 30.0);
      EXPECT_GT(psnr(src, qt), 30.0);
    }
  }
}

// char may be signed, in which case 0xFF would read as -1 and differ from the expected ints.
int at(const QByteArray& b, qsizetype i) {
  return uchar(b[i]);
}

TEST(TinyJpeg, WritesTheFixedHeaderAndTheEndMarker) {
  const QByteArray jpeg = encodeTinyJpeg(smooth(24, 18), 40);
  // The offsets follow from the segment lengths: start 2, then quantisation 2 + 67 reaches 71,
  // frame 2 + 17 reaches 90, Huffman tables 2 + 210 reach 302, and scan 2 + 12 reaches 316. Inside
  // the Huffman segment the second table starts at 123, after 4 bytes of marker and length, 1 of
  // class, 16 counts and 12 values.
  const std::vector<std::pair<qsizetype, std::vector<int>>> marks{
      {0, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00}},
      {71,
       {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 18, 0x00, 24, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x00,
        0x03, 0x11, 0x00}},
      {90, {0xFF, 0xC4, 0x00, 0xD2, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {123, {0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125, 0x01, 0x02, 0x03}},
      {300, {0xF9, 0xFA}},
      {302, {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x3F, 0x00}},
  };
  for (const auto& [offset, bytes] : marks)
    for (std::size_t i = 0; i < bytes.size(); ++i)
      EXPECT_EQ(at(jpeg, offset + qsizetype(i)), bytes[i]) << "offset " << offset + qsizetype(i);
  EXPECT_EQ(tiny_jpeg::kHeaderBytes, 316);
  EXPECT_EQ(at(jpeg, jpeg.size() - 2), 0xFF);
  EXPECT_EQ(at(jpeg, jpeg.size() - 1), 0xD9);
  // Entropy-coded data: every FF is stuffed, and no marker hides in it.
  for (qsizetype i = tiny_jpeg::kHeaderBytes; i < jpeg.size() - 2; ++i)
    if (at(jpeg, i) == 0xFF) EXPECT_EQ(at(jpeg, ++i), 0x00) << "at " << i;
}

TEST(TinyJpeg, QuantTableFollowsTheQualityScale) {
  // At quality 50 the scale is 100, which leaves the base values unchanged, so the encoder's own
  // table serves as the base for the formula.
  const std::array<std::uint8_t, 64> base = tiny_jpeg::quantTable(50);
  EXPECT_EQ(base[0], 16);
  EXPECT_EQ(base[1], 11);
  EXPECT_EQ(base[63], 99);
  // (s x base + 50) / 100 clamped to 1..255, s = 5000 / q below 50, else 200 - 2q.
  struct Case {
    int quality;
    int scale;
  };
  // 15 gives 333 by integer division. Qualities below 1 behave like 1 and those above 100 like
  // 100. Scale 0 makes each entry 50 / 100 = 0, which the clamp lifts to 1; at scale 333 the base
  // 99 becomes 330 and is held at 255.
  for (const Case c : {Case{40, 125},
                       {25, 200},
                       {15, 333},
                       {1, 5000},
                       {0, 5000},
                       {-5, 5000},
                       {100, 0},
                       {101, 0},
                       {75, 50}}) {
    const auto t = tiny_jpeg::quantTable(c.quality);
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(t[i], std::clamp((c.scale * base[i] + 50) / 100, 1, 255)) << c.quality << " " << i;
  }
  // The file carries the table in zig-zag order: positions 2 and 3 are natural 8 and 16.
  const QByteArray jpeg = encodeTinyJpeg(smooth(8, 8), 25);
  const auto t = tiny_jpeg::quantTable(25);
  // The entries start at byte 7, after the start marker 2, segment marker 2, length 2 and table id
  // 1, and end at byte 70.
  EXPECT_EQ(at(jpeg, 7), t[0]);
  EXPECT_EQ(at(jpeg, 8), t[1]);
  EXPECT_EQ(at(jpeg, 9), t[8]);
  EXPECT_EQ(at(jpeg, 10), t[16]);
  EXPECT_EQ(at(jpeg, 70), t[63]);
}

TEST(TinyJpeg, BitWriterStuffsFFAndPadsWithOnes) {
  struct Case {
    std::vector<std::pair<std::uint32_t, int>> writes;
    QByteArray want;
  };
  // In the second case 111, 11111 and 1 make a full FF, stuffed with 00, and one leftover bit that
  // seven padding ones turn into another FF, stuffed too. In the fourth, 101 is padded to
  // 10111111, BF. With no writes there is nothing to pad. Lengths are given because some literals
  // contain zero bytes.
  const Case cases[] = {
      {{{0xFF, 8}}, QByteArray("\xFF\x00", 2)},
      {{{0x7, 3}, {0x1F, 5}, {0x1, 1}}, QByteArray("\xFF\x00\xFF\x00", 4)},
      {{{0x0, 1}}, QByteArray("\x7F", 1)},
      {{{0x5, 3}}, QByteArray("\xBF", 1)},
      {{{0xABC, 12}}, QByteArray("\xAB\xCF", 2)},
      {{}, QByteArray()},
  };
  for (const Case& c : cases) {
    tiny_jpeg::BitWriter w;
    for (const auto& [code, length] : c.writes) w.writeBits(code, length);
    EXPECT_EQ(w.finish().toHex(), c.want.toHex());
  }
  // bitSize counts the bits up to the highest one set: 255 needs 8, 1024 needs 11, and 0 needs
  // none.
  for (const auto& [value, bits] :
       std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 2}, {255, 8}, {1024, 11}})
    EXPECT_EQ(tiny_jpeg::bitSize(value), bits) << value;
}

TEST(TinyJpeg, MidGreyIsAllZeroBlocks) {
  // Per block: DC size 0 ("00", 2 bits) and end of block ("1010", 4 bits), three
  // components: 18 bits per block position.
  QImage grey(16, 8, QImage::Format_RGB32);
  // Grey 128 sits at 128 in luma and both chroma components, which the level shift turns into 0,
  // so no quantisation table can change the result.
  grey.fill(qRgb(128, 128, 128));
  const QByteArray jpeg = encodeTinyJpeg(grey, 50);
  tiny_jpeg::BitWriter w;
  // 16 x 8 is two block positions of three components, six blocks of 6 bits. The 36 bits are
  // padded to 5 bytes.
  for (int block = 0; block < 6; ++block) {
    w.writeBits(0b00, 2);
    w.writeBits(0b1010, 4);
  }
  // Drops the header in front and the two-byte end marker, leaving the entropy-coded data.
  EXPECT_EQ(jpeg.mid(tiny_jpeg::kHeaderBytes, jpeg.size() - tiny_jpeg::kHeaderBytes - 2).toHex(),
            w.finish().toHex());
  EXPECT_EQ(decodeWithTurbo(jpeg).pixel(15, 7), qRgb(128, 128, 128));
}

TEST(TinyJpeg, EdgesRepeatTheLastRowAndColumn) {
  // A 9 x 9 picture whose last row and column are red: the padded blocks repeat them,
  // so the decoded corner stays red rather than bleeding into black.
  QImage img(9, 9, QImage::Format_RGB32);
  img.fill(qRgb(0, 0, 255));
  for (int i = 0; i < 9; ++i) {
    img.setPixel(8, i, qRgb(255, 0, 0));
    img.setPixel(i, 8, qRgb(255, 0, 0));
  }
  // With 9 = 8 + 1, the corner block has one real pixel and 63 padded ones. Repeating the edge
  // makes it a flat red block, which the divisors of 1 at quality 100 keep almost exact.
  const QImage out = decodeWithTurbo(encodeTinyJpeg(img, 100));
  ASSERT_EQ(out.size(), QSize(9, 9));
  EXPECT_GT(qRed(out.pixel(8, 8)), 230);
  EXPECT_LT(qBlue(out.pixel(8, 8)), 25);
}

}  // namespace
}  // namespace orlind::app
