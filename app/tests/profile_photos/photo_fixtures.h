#pragma once

// Pictures for the photo tool tests: smooth ones and noise, encoded as the
// picker would hand them over.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <ostream>
#include <random>

#include "harness/qt_harness.h"

// Readable failures for texts and lists of texts.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace orlind::app::testing {

inline QImage gradient(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x)
      line[x] = qRgb(255 * x / std::max(1, w - 1), 255 * y / std::max(1, h - 1), 128);
  }
  return img;
}

// Every channel of every pixel 0 or 255 at random: the hardest picture to compress.
inline QImage noise(int w, int h, unsigned seed = 7) {
  std::mt19937 random(seed);
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y,
                   qRgb(random() & 1 ? 255 : 0, random() & 1 ? 255 : 0, random() & 1 ? 255 : 0));
  return img;
}

inline QByteArray encoded(const QImage& img, const char* format = "png", int quality = 90) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, format);
  w.setQuality(quality);
  w.write(img);
  return bytes;
}

inline QImage decoded(const QByteArray& bytes) {
  return QImage::fromData(bytes);
}

// Waits (generously) for a reply to land in `slot`.
template <class T>
bool arrives(const std::optional<T>& slot) {
  return orlind::testing::QmlHarness::waitFor([&] { return slot.has_value(); },
                                              std::chrono::seconds(60));
}

}  // namespace orlind::app::testing
