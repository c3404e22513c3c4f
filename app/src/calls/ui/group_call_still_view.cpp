/*
 * Decodes a frame given as a data URL and paints it over the item's box through paintCovering. A
 * new source, radius or size schedules a repaint.
 */
#include "calls/ui/group_call_still_view.h"

#include "calls/ui/call_video_view.h"
#include "shell/data_url.h"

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
  // Read before the image changes, so readyChanged tells only of a picture appearing or going, not
  // of one frame replacing another.
  const bool wasReady = ready();
  const QByteArray bytes = dataUrlBytes(url);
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
  // qFuzzyCompare does not work against 0, so both sides are shifted by 1: going from 0 to 8
  // compares 9 with 1.
  if (qFuzzyCompare(1 + radius, 1 + _radius)) return;
  _radius = radius;
  emit radiusChanged();
  update();
}

void GroupCallStillView::paint(QPainter* painter) {
  if (_image.isNull() || width() <= 0 || height() <= 0) return;
  paintCovering(painter, _image, QSizeF(width(), height()), _radius);
}

}  // namespace orlind::app::calls
