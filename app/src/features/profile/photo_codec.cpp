/*
 * Gives the photo tools stateless steps from picture bytes to an image, through cropping and
 * scaling, and back to JPEG bytes. Failure shows as a null image or an empty optional.
 */
#include "features/profile/photo_codec.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace orlind::app::photo {

QImage decodeUpright(const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QImage read = reader.read();
  if (read.isNull()) return {};
  if (!read.hasAlphaChannel()) return read.convertToFormat(QImage::Format_RGB32);
  // JPEG has no alpha channel, so transparency is flattened onto white before any encoding.
  QImage out(read.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter painter(&out);
  painter.drawImage(0, 0, read);
  // The painter must let go of the image before it is returned.
  painter.end();
  return out;
}

std::optional<QByteArray> encodeJpeg(const QImage& image, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  if (!writer.write(image)) return std::nullopt;
  return bytes;
}

QImage scaledTo(const QImage& image, int width, int height) {
  if (image.width() == width && image.height() == height) return image;
  return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int scaledSide(int side, int target, int longer) {
  const double exact = double(side) * double(target) / double(longer);
  // A 4000 x 3000 picture brought to 2048 gets the short side 3000 x 2048 / 4000 = 1536. A very
  // thin one could round to 0, hence the minimum. `longer` must not be 0.
  return std::max(1, int(std::round(exact)));
}

QImage centredSquare(const QImage& image) {
  const int side = std::min(image.width(), image.height());
  if (image.width() == image.height()) return image;
  return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

}  // namespace orlind::app::photo
