/*
 * Turns an image into a complete baseline JPEG held in one byte array. encodeTinyJpeg() writes the
 * header, then walks the image in 8 x 8 blocks; each block becomes three sample sets, which fdct()
 * transforms and quantises and encodeBlock() writes as Huffman codes through a shared BitWriter.
 * The quantisation values stay in natural order until they are written, where kZigZag reorders
 * them. The code tables are built from the same arrays that go into the header, so encoder and
 * decoder agree on them.
 */
#include "features/profile/tiny_jpeg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orlind::app {

namespace tiny_jpeg {
namespace {

// Natural index of each zig-zag position.
constexpr std::array<int, 64> kZigZag{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The standard luminance quantisation table, natural order.
constexpr std::array<int, 64> kBaseQuant{
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// The standard luminance Huffman tables: code counts per length, then symbols.
constexpr std::array<std::uint8_t, 16> kDcCounts{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// One symbol per DC size from 0 to 11; the counts above add up to these 12.
constexpr std::array<std::uint8_t, 12> kDcValues{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::array<std::uint8_t, 16> kAcCounts{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125};
// A symbol is the zero run times 16 plus the value's size. Runs 0 to 15 with sizes 1 to 10 make
// 160, and 00 and F0 bring it to 162, the sum of kAcCounts.
constexpr std::array<std::uint8_t, 162> kAcValues{
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// The code sits in the low `length` bits. A length of 0 marks a symbol without a code, for which
// writeBits() would write nothing.
struct Code {
  std::uint16_t bits = 0;
  std::uint8_t length = 0;
};
using CodeTable = std::array<Code, 256>;

// Canonical code assignment: consecutive codes per length, doubled between lengths.
template <std::size_t N>
CodeTable codes(const std::array<std::uint8_t, 16>& counts,
                const std::array<std::uint8_t, N>& values) {
  CodeTable table{};
  std::uint32_t code = 0;
  std::size_t index = 0;
  for (int n = 1; n <= 16; ++n) {
    for (int i = 0; i < counts[n - 1] && index < N; ++i) {
      // For the DC table, length 2 gives symbol 0 the code 00. The next code, 1, doubles to 2, so
      // symbols 1 to 5 get 010 to 110 at length 3; then 7 doubles to 14 and symbol 6 gets 1110.
      table[values[index++]] = {std::uint16_t(code), std::uint8_t(n)};
      ++code;
    }
    code <<= 1;
  }
  return table;
}

const CodeTable& dcCodes() {
  static const CodeTable t = codes(kDcCounts, kDcValues);
  return t;
}
const CodeTable& acCodes() {
  static const CodeTable t = codes(kAcCounts, kAcValues);
  return t;
}

// cos((2i + 1) j pi / 16) at i * 8 + j, shared by every call.
const std::array<double, 64>& cosines() {
  static const std::array<double, 64> table = [] {
    std::array<double, 64> t{};
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) t[i * 8 + j] = std::cos((2 * i + 1) * j * M_PI / 16.0);
    return t;
  }();
  return table;
}

// The direct transform, then quantisation rounded half away from zero.
std::array<int, 64> fdct(const std::array<double, 64>& samples,
                         const std::array<std::uint8_t, 64>& quant) {
  // The plain four-fold sum costs 4096 steps a block, which is bearable for small previews. Here x
  // and u run down the rows, y and v along the columns, matching how the samples are stored.
  const auto& c = cosines();
  const double c0 = 1.0 / std::sqrt(2.0);
  std::array<int, 64> out{};
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      double sum = 0;
      for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) sum += samples[x * 8 + y] * c[x * 8 + u] * c[y * 8 + v];
      // A flat block sums to 64 times its sample, and 0.25 * 0.5 * 64 = 8: black, at -128, gives
      // -1024, and a quantiser of 16 makes that -64.
      const double f = 0.25 * (u == 0 ? c0 : 1.0) * (v == 0 ? c0 : 1.0) * sum;
      out[u * 8 + v] = int(std::round(f / quant[u * 8 + v]));
    }
  }
  return out;
}

// A value's low `size` bits as the entropy coder writes them: a negative one
// offset by 2^size - 1.
std::uint32_t magnitudeBits(int value, int size) {
  // With size 3, 5 is written as 101 and -5 as -5 + 8 - 1 = 2, that is 010. The leading bit thus
  // tells the sign.
  return std::uint32_t(value < 0 ? value + (1 << size) - 1 : value);
}

// Baseline with 8-bit samples keeps DC differences within 11 bits and AC
// values within 10; clamping keeps every symbol inside the tables.
void encodeBlock(BitWriter& w, const std::array<int, 64>& coef, int& previousDc) {
  const int dc = std::clamp(coef[0], -1024, 1023);
  const int diff = std::clamp(dc - previousDc, -2047, 2047);
  // Keeps the clamped value, because the decoder adds up the differences it reads and arrives at
  // this one.
  previousDc = dc;
  const int dcSize = bitSize(std::abs(diff));
  w.writeBits(dcCodes()[dcSize].bits, dcCodes()[dcSize].length);
  // Size 0 means no difference, and no further bits follow its code.
  if (dcSize > 0) w.writeBits(magnitudeBits(diff, dcSize), dcSize);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = std::clamp(coef[kZigZag[k]], -1023, 1023);
    if (v == 0) {
      ++run;
      continue;
    }
    // A symbol holds a run of at most 15, so longer ones first spend F0 for 16 zeros each. A run
    // of 20 before a value of size 3 gives one F0, then 4 * 16 + 3 = 0x43. Zeros at the block's
    // end do not get here.
    while (run > 15) {
      w.writeBits(acCodes()[0xF0].bits, acCodes()[0xF0].length);
      run -= 16;
    }
    const int size = bitSize(std::abs(v));
    const Code& code = acCodes()[run * 16 + size];
    w.writeBits(code.bits, code.length);
    w.writeBits(magnitudeBits(v, size), size);
    run = 0;
  }
  // Ends the block early when zeros trail; a block whose last coefficient is not zero is already
  // complete at 64 values.
  if (run > 0) w.writeBits(acCodes()[0x00].bits, acCodes()[0x00].length);
}

// High byte first, as JPEG stores its 16-bit numbers. Higher bits are cut off, so an image side
// has to stay below 65536.
void put16(QByteArray& out, int value) {
  out.append(char((value >> 8) & 0xFF));
  out.append(char(value & 0xFF));
}

void putBytes(QByteArray& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.append(char(b));
}

template <std::size_t N>
void putTable(QByteArray& out, const std::array<std::uint8_t, N>& table) {
  out.append(reinterpret_cast<const char*>(table.data()), qsizetype(N));
}

// The parts add up to kHeaderBytes: 71 up to the end of the quantisation table, 19 with the image
// size, 212 with the Huffman tables and 14 for the scan start make 316. The lengths inside the
// literals are fixed, so a table of another size needs them changed too.
void writeHeader(QByteArray& out, const std::array<std::uint8_t, 64>& quant, int width,
                 int height) {
  putBytes(out, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00});
  for (int k = 0; k < 64; ++k) out.append(char(quant[kZigZag[k]]));
  putBytes(out, {0xFF, 0xC0, 0x00, 0x11, 0x08});
  put16(out, height);
  put16(out, width);
  putBytes(out, {0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00});
  // The length 0xD2 is 210: 2 for itself, 1 + 16 + 12 for the DC table and 1 + 16 + 162 for the AC
  // table.
  putBytes(out, {0xFF, 0xC4, 0x00, 0xD2, 0x00});
  putTable(out, kDcCounts);
  putTable(out, kDcValues);
  out.append(char(0x10));
  putTable(out, kAcCounts);
  putTable(out, kAcValues);
  putBytes(out,
           {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x3F, 0x00});
}

}  // namespace

std::array<std::uint8_t, 64> quantTable(int quality) {
  // The lower bound also keeps the division below from meeting 0.
  const int q = std::clamp(quality, 1, 100);
  // The scale is in percent. Quality 25 gives 200, turning 16 into 32; 90 gives 20, turning it
  // into 3; 100 gives 0, and the clamp below raises each entry to 1 so that fdct() can divide by
  // it.
  const int s = q < 50 ? 5000 / q : 200 - 2 * q;
  std::array<std::uint8_t, 64> out{};
  for (int i = 0; i < 64; ++i)
    out[i] = std::uint8_t(std::clamp((s * kBaseQuant[i] + 50) / 100, 1, 255));
  return out;
}

int bitSize(int value) {
  int bits = 0;
  for (unsigned v = unsigned(value); v != 0; v >>= 1) ++bits;
  return bits;
}

// Takes the low `length` bits of the code, highest first; bits above them are ignored.
void BitWriter::writeBits(std::uint32_t code, int length) {
  for (int i = length - 1; i >= 0; --i) {
    _acc = (_acc << 1) | ((code >> i) & 1u);
    if (++_count == 8) flush();
  }
}

void BitWriter::flush() {
  const char byte = char(_acc & 0xFF);
  _out.append(byte);
  // In the scan data FF would start a marker, so a 00 after it tells the decoder that it is data.
  if (uchar(byte) == 0xFF) _out.append(char(0));
  _acc = 0;
  _count = 0;
}

// Three pending bits 101 become 10111111. With nothing pending no byte is added.
QByteArray BitWriter::finish() {
  while (_count > 0) writeBits(1, 1);
  return _out;
}

}  // namespace tiny_jpeg

QByteArray encodeTinyJpeg(const QImage& image, int quality) {
  using namespace tiny_jpeg;
  QImage rgb = image.isNull() ? QImage(1, 1, QImage::Format_RGB32)
                              : image.convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) rgb.fill(Qt::black);
  const int width = rgb.width();
  const int height = rgb.height();
  const auto quant = quantTable(quality);

  QByteArray out;
  out.reserve(kHeaderBytes + 256);
  writeHeader(out, quant, width, height);

  BitWriter bits;
  // Each component predicts its DC from its own previous block, so these last for the whole scan.
  int previous[3] = {0, 0, 0};
  std::array<std::array<double, 64>, 3> samples{};
  // A width of 20 takes three blocks, starting at 0, 8 and 16; columns 20 to 23 of the last repeat
  // column 19.
  for (int y0 = 0; y0 < height; y0 += 8) {
    for (int x0 = 0; x0 < width; x0 += 8) {
      for (int k = 0; k < 8; ++k) {
        // Beyond the right and bottom edges the last column and row repeat.
        const auto* line =
            reinterpret_cast<const QRgb*>(rgb.constScanLine(std::min(y0 + k, height - 1)));
        for (int l = 0; l < 8; ++l) {
          const QRgb p = line[std::min(x0 + l, width - 1)];
          const double r = qRed(p), g = qGreen(p), b = qBlue(p);
          // Samples are centred on zero for the transform. The two colour differences already are,
          // so only the brightness is shifted by 128.
          samples[0][k * 8 + l] = 0.299 * r + 0.587 * g + 0.114 * b - 128;
          samples[1][k * 8 + l] = -0.168736 * r - 0.331264 * g + 0.5 * b;
          samples[2][k * 8 + l] = 0.5 * r - 0.418688 * g - 0.081312 * b;
        }
      }
      // One block of each component in turn, in the order the header lists them.
      for (int c = 0; c < 3; ++c) encodeBlock(bits, fdct(samples[c], quant), previous[c]);
    }
  }
  // The end marker goes straight to `out`, since BitWriter would put a 00 after its FF.
  out.append(bits.finish());
  out.append(char(0xFF));
  out.append(char(0xD9));
  return out;
}

}  // namespace orlind::app
