/*
 * Decodes a picture from a URL and paints it centred and clipped to a rounded rectangle. A new
 * source, or growth of an item that already has a picture, runs load(), which decodes
 * synchronously for the item's size in device pixels and updates the status. paint() draws the
 * image kept from the last load.
 */
#include "design/rounded_picture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <cmath>

namespace orlind::app {

namespace {

// Pictures larger than this are refused before decoding (an avatar is far smaller).
constexpr qint64 kMaxPixels = 4096LL * 4096LL;

QImage decode(QIODevice& device, QSize box) {
  QImageReader reader(&device);
  reader.setAutoTransform(true);
  // An invalid size means the format could not tell it before decoding; the limit and the scaling
  // below are then both skipped.
  const QSize full = reader.size();
  if (full.isValid() && qint64(full.width()) * full.height() > kMaxPixels) return {};
  // Read no larger than a crop fill of the box needs.
  if (full.isValid() && box.width() > 0 && box.height() > 0) {
    // For a 4000x3000 picture and a 200x200 box this gives 266x200: the shorter side fits and the
    // longer one overhangs. Smaller pictures are read at their own size and enlarged when painted.
    const QSize scaled = full.scaled(box, Qt::KeepAspectRatioByExpanding);
    if (scaled.width() < full.width()) reader.setScaledSize(scaled);
  }
  return reader.read();
}

}  // namespace

QImage loadRoundedPicture(const QUrl& source, QSize box) {
  if (source.scheme() == QLatin1String("data")) {
    const QString text = source.toString(QUrl::FullyEncoded);
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    // "data:image/png;base64,..." passes, while "data:image/png,..." gives a null image.
    if (comma < 0 || !text.left(comma).endsWith(QLatin1String(";base64"))) return {};
    QByteArray bytes = QByteArray::fromBase64(text.mid(comma + 1).toLatin1());
    // The buffer reads from `bytes` without copying, so the array must outlive it.
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    return decode(buffer, box);
  }
  QString path;
  // "qrc:/a.png" becomes ":/a.png", the form QFile opens resources by.
  if (source.scheme() == QLatin1String("qrc")) path = QLatin1Char(':') + source.path();
  else if (source.isLocalFile()) path = source.toLocalFile();
  else if (source.scheme().isEmpty()) path = source.path();
  // Any other scheme leaves the path empty and ends here.
  if (path.isEmpty()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return decode(file, box);
}

RoundedPicture::RoundedPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void RoundedPicture::setSource(const QUrl& source) {
  if (source == _source) return;
  _source = source;
  emit sourceChanged();
  load();
}

void RoundedPicture::setCorner(qreal corner) {
  if (qFuzzyCompare(corner, _corner)) return;
  _corner = corner;
  emit cornerChanged();
  // The corner matters only while painting, so nothing is decoded again.
  update();
}

void RoundedPicture::geometryChange(const QRectF& next, const QRectF& old) {
  QQuickPaintedItem::geometryChange(next, old);
  // A picture decoded for a smaller box is read again for the larger one.
  if (!_image.isNull() && (next.width() > old.width() || next.height() > old.height())) load();
}

void RoundedPicture::load() {
  // Taken before the image is replaced, so swapping one good picture for another sends no
  // statusChanged.
  const bool wasReady = ready(), wasFailed = _failed;
  const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 2.0;
  const QSize box(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
  // An item without a size yet decodes for 512x512, so `ready` does not wait for layout.
  _image = _source.isEmpty() ? QImage() : loadRoundedPicture(_source, box.isEmpty() ? QSize(512, 512) : box);
  _failed = !_source.isEmpty() && _image.isNull();
  if (wasReady != ready() || wasFailed != _failed) emit statusChanged();
  update();
}

void RoundedPicture::paint(QPainter* painter) {
  if (_image.isNull() || width() <= 0 || height() <= 0) return;
  const QRectF box(0, 0, width(), height());
  QPainterPath shape;
  shape.addRoundedRect(box, _corner, _corner);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setClipPath(shape);
  // A crop fill: the picture's middle, as large as covers the box.
  const QSizeF covering = QSizeF(_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
  // A 200x100 picture in a 100x100 box gets x = -50; the clip cuts 50 off each side.
  const QRectF target((box.width() - covering.width()) / 2, (box.height() - covering.height()) / 2,
                      covering.width(), covering.height());
  painter->drawImage(target, _image);
}

}  // namespace orlind::app
