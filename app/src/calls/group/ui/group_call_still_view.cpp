/*
 * Paints a still image, decoded from a data URL, so that it fills the item and is cropped evenly,
 * with optional rounded corners. The setters store the new state, signal the change and ask for a
 * repaint, and `paint` works out the crop from the current size each time.
 */
#include "calls/group/ui/group_call_still_view.h"

#include <QPainter>
#include <QPainterPath>

#include "features/profile/profile_photo_values.h"

namespace orlind::app::calls {

GroupCallStillView::GroupCallStillView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void GroupCallStillView::setSource(const QUrl& url) {
  if (url == _source) return;
  _source = url;
  emit sourceChanged();
  const bool wasReady = ready();
  const QByteArray bytes = dataUrlBytes(url);
  // Only an empty URL clears the image. One that yields no bytes, or bytes that don't decode,
  // leaves the previous image showing.
  if (url.isEmpty()) {
    _image = QImage();
  } else if (!bytes.isEmpty()) {
    QImage decoded;
    if (decoded.loadFromData(bytes))
      _image = std::move(decoded);
  }
  if (wasReady != ready()) emit readyChanged();
  update();
}

void GroupCallStillView::setRadius(qreal radius) {
  // qFuzzyCompare is unreliable when a value is zero, hence the 1 added to both sides.
  if (qFuzzyCompare(1 + radius, 1 + _radius)) return;
  _radius = radius;
  emit radiusChanged();
  update();
}

void GroupCallStillView::paint(QPainter* painter) {
  if (_image.isNull() || width() <= 0 || height() <= 0) return;
  const QSizeF box(width(), height());
  // The larger ratio makes the image cover the box. A 400x200 image in a 100x100 box gives
  // max(0.25, 0.5) = 0.5, so `shown` is 200x200 image pixels, taken from x = 100, y = 0.
  const qreal scale = std::max(box.width() / _image.width(), box.height() / _image.height());
  const QSizeF shown(box.width() / scale, box.height() / scale);
  const QRectF source(QPointF((_image.width() - shown.width()) / 2, (_image.height() - shown.height()) / 2), shown);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (_radius > 0) {
    QPainterPath corners;
    corners.addRoundedRect(QRectF(QPointF(0, 0), box), _radius, _radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(corners);
  }
  painter->drawImage(QRectF(QPointF(0, 0), box), _image, source);
}

}  // namespace orlind::app::calls
