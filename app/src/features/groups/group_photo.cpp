/*
 * Turns a picked picture file into group photo bytes: a bounded decode, a centre crop, a shrink
 * where needed, then JPEG encoding.
 */
#include "features/groups/group_photo.h"

#include <QBuffer>
#include <QImageReader>

namespace orlind::app {

std::expected<QByteArray, QString> groupPhotoFromFile(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  // Picked pictures are read at most 2048 pixels a side.
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > 2048 || size.height() > 2048)) {
    reader.setScaledSize(size.scaled(2048, 2048, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  if (image.isNull()) return std::unexpected(reader.errorString());
  // A 4000 x 3000 picture is decoded at 2048 x 1536, so the crop is 1536 wide and starts at x 256,
  // y 0, then shrinks to 512. Smaller squares are not enlarged.
  const int side = std::min(image.width(), image.height());
  image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
  if (side > kGroupPhotoSide) {
    image = image.scaled(kGroupPhotoSide, kGroupPhotoSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 90)) {
    return std::unexpected(QStringLiteral("could not encode the photo"));
  }
  return out;
}

}  // namespace orlind::app
