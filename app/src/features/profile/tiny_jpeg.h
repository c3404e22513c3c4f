#pragma once

// A small baseline JPEG writer for previews of at most 24 pixels a side that
// must fit in a few hundred bytes: one quantisation table and one pair of
// Huffman tables (the standard luminance ones) shared by all three
// components, no subsampling, no application segment, no restart markers.
// Every output opens with the same 316-byte header layout; any baseline
// decoder reads it. Self-contained: a byte buffer and pixel access only.

#include <QByteArray>
#include <QImage>
#include <array>
#include <cstdint>

namespace orlind::app {

// Never fails; quality is clamped to 1..100. A null image counts as 1 x 1 black.
QByteArray encodeTinyJpeg(const QImage& image, int quality);

namespace tiny_jpeg {

inline constexpr int kHeaderBytes = 316;

// The 64 quantisation values in natural (row-major) order for `quality`.
std::array<std::uint8_t, 64> quantTable(int quality);

// Bits of a non-negative value: 0 for 0, else the highest set bit's position + 1.
int bitSize(int value);

// Entropy-coded data: bits most significant first, FF followed by a stuffed
// 00, the last byte completed with 1 bits.
class BitWriter {
 public:
  void writeBits(std::uint32_t code, int length);
  QByteArray finish();

 private:
  void flush();
  QByteArray _out;
  std::uint32_t _acc = 0;
  int _count = 0;
};

}  // namespace tiny_jpeg
}  // namespace orlind::app
