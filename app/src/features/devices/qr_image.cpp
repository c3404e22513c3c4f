/*
 * Draws a text as a QR code with libqrencode and serves it to QML as an image. The provider
 * decodes the id and picks a width, and renderQr does the drawing.
 */
#include "features/devices/qr_image.h"

#include <qrencode.h>

#include <QPainter>
#include <QUrl>
#include <memory>

namespace orlind::app {

QImage renderQr(const QString& text, int size) {
  const QByteArray utf8 = text.toUtf8();
  if (utf8.isEmpty() || size <= 0) return {};
  // The code is allocated by the library and must go back through its own free function.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) return {};
  const int modules = code->width;
  const int quiet = 4;
  const int total = modules + 2 * quiet;
  // Whole pixels per module keep the edges sharp. At size 280, 21 modules plus 8 quiet give 29,
  // scale 9 and an image of 261 pixels.
  const int scale = std::max(1, size / total);
  QImage image(total * scale, total * scale, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // Only the lowest bit holds the colour; the others describe the module's role.
      if (code->data[y * modules + x] & 1) {
        p.drawRect((x + quiet) * scale, (y + quiet) * scale, scale, scale);
      }
    }
  }
  return image;
}

QImage QrImageProvider::requestImage(const QString& id, QSize* size, const QSize& requested) {
  // Without a requested width the image is made for 280 pixels.
  const int want = requested.width() > 0 ? requested.width() : 280;
  QImage image = renderQr(QUrl::fromPercentEncoding(id.toUtf8()), want);
  if (size) *size = image.size();
  return image;
}

}  // namespace orlind::app
