/*
 * Rebuilds a BMP file around clipboard bitmap bytes and converts it to PNG. dibToPng first runs
 * dibToBmp, lets Qt decode the result, makes an all-zero alpha channel opaque and encodes the
 * image. A refused header, a failed decode or a failed write returns nullopt, and nothing is kept
 * between calls.
 */
#include "data/media/win_clipboard.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

namespace orlind::app {

namespace {

quint32 u32(const QByteArray& d, qsizetype at) {
  return qFromLittleEndian<quint32>(d.constData() + at);
}
quint16 u16(const QByteArray& d, qsizetype at) {
  return qFromLittleEndian<quint16>(d.constData() + at);
}

}  // namespace

std::optional<QByteArray> dibToBmp(const QByteArray& input) {
  QByteArray data = input;
  // A complete file is cut down to its bitmap, so its old header is dropped and a new one is
  // computed below.
  if (data.size() > 14 && data.startsWith("BM")) data = data.mid(14);
  // Forty bytes cover the fixed reads below, the last of which ends at byte 36.
  if (data.size() < 40) return std::nullopt;
  const quint32 h = u32(data, 0);
  if (h < 40 || h > quint32(data.size())) return std::nullopt;
  const quint16 bits = u16(data, 14);
  const quint32 compression = u32(data, 16);
  const quint32 used = u32(data, 32);
  quint64 colours = 0;
  if (bits > 8) {
    if (h == 40 && compression == 3)
      colours = 12;
    else if (h == 40 && compression == 6)
      colours = 16;
    if (used >= 1 && used <= 256) colours += quint64(used) * 4;
  } else {
    // A bit count above 8 is handled above, so the shift stays small.
    colours = quint64(used != 0 ? used : (1u << bits)) * 4;
  }
  // An 8-bit bitmap with a 40-byte header and no stated colour count gets 256 * 4 = 1024 table
  // bytes, so its pixels start at 14 + 40 + 1024 = 1078. The sum is 64-bit, so a huge colour count
  // cannot wrap past the check.
  const quint64 offset = 14 + quint64(h) + colours;
  const quint64 size = 14 + quint64(data.size());
  if (offset >= size || size > 0xFFFFFFFFu) return std::nullopt;
  QByteArray file(14, '\0');
  file[0] = 'B';
  file[1] = 'M';
  qToLittleEndian<quint32>(quint32(size), file.data() + 2);
  qToLittleEndian<quint32>(quint32(offset), file.data() + 10);
  file += data;
  return file;
}

std::optional<QByteArray> dibToPng(const QByteArray& dib) {
  const auto bmp = dibToBmp(dib);
  if (!bmp) return std::nullopt;
  QImage img;
  if (!img.loadFromData(*bmp, "BMP") || img.isNull()) return std::nullopt;
  if (img.hasAlphaChannel()) {
    // The loops below read pixels as QRgb, which needs this 32-bit layout.
    img = img.convertToFormat(QImage::Format_ARGB32);
    bool anyAlpha = false;
    for (int y = 0; y < img.height() && !anyAlpha; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      for (int x = 0; x < img.width(); ++x)
        if (qAlpha(line[x]) != 0) {
          anyAlpha = true;
          break;
        }
    }
    // Bitmaps that never filled their alpha byte would come out invisible.
    if (!anyAlpha) {
      for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) line[x] |= 0xFF000000u;
      }
    }
  }
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, "png");
  w.setCompression(4);
  if (!w.write(img)) return std::nullopt;
  return out;
}

}  // namespace orlind::app
