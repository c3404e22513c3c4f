#include "calls/ui/call_video_view.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtQml>


#include "calls/call_peer.h"
#include "calls/rtc/rtc_platform.h"

namespace orlind::app::calls {

namespace {
// A renderer gives its frames to one handler: the view that bound it last.
QHash<const rtc::RtcRenderer*, const CallVideoView*>& drawers() {
  static QHash<const rtc::RtcRenderer*, const CallVideoView*> map;
  return map;
}
}  // namespace

// A hidden view lets go of its renderer, so that the view on screen draws from it.
CallVideoView::CallVideoView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(this, &QQuickItem::visibleChanged, this, &CallVideoView::rebind);
}

CallVideoView::~CallVideoView() { unbind(); }

QObject* CallVideoView::renderers() const { return _renderers.data(); }

void CallVideoView::setRenderers(QObject* renderers) {
  auto* r = qobject_cast<CallVideoRenderers*>(renderers);
  if (r == _renderers) return;
  disconnect(_watch);
  _renderers = r;
  if (r) _watch = connect(r, &CallVideoRenderers::changed, this, &CallVideoView::rebind);
  rebind();
  emit renderersChanged();
}

void CallVideoView::setPreview(bool preview) {
  if (preview == _preview) return;
  _preview = preview;
  rebind();
  emit previewChanged();
}

void CallVideoView::setMirror(bool mirror) {
  if (mirror == _mirror) return;
  _mirror = mirror;
  update();
  emit mirrorChanged();
}

void CallVideoView::unbind() {
  if (auto old = _bound.lock(); old && drawers().value(old.get()) == this) {
    old->setOnFrame(nullptr);
    drawers().remove(old.get());
  }
  // A renderer gone before its view leaves no entry naming the view.
  for (auto it = drawers().begin(); it != drawers().end();) it = it.value() == this ? drawers().erase(it) : std::next(it);
  _bound.reset();
}

// The renderers are made on first use and kept across the camera going off and on, so the
// one to draw from is looked up again on each of their changes.
void CallVideoView::rebind() {
  std::shared_ptr<rtc::RtcRenderer> want;
  if (_renderers && !_renderers->disposed && isVisible())
    want = _preview ? _renderers->local : _renderers->remoteLive ? _renderers->remote : nullptr;
  if (want && want == _bound.lock() && drawers().value(want.get()) == this) return;
  unbind();
  if (!want) {
    if (!_frame.isNull()) show(QImage());
    return;
  }
  _bound = want;
  drawers().insert(want.get(), this);
  QPointer<CallVideoView> self(this);
  want->setOnFrame([self](const QImage& frame) {
    if (self) self->take(frame);
  });
}

void CallVideoView::take(const QImage& frame) {
  if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0) return;
  ++_count;
  show(frame);
  emit frameCountChanged();
}

void CallVideoView::show(const QImage& frame) {
  const bool had = !_frame.isNull();
  const QSize size = _frame.size();
  _frame = frame;
  if (hasFrame() != had) emit hasFrameChanged();
  if (_frame.size() != size) emit frameSizeChanged();
  update();
}

void CallVideoView::setRadius(qreal radius) {
  if (qFuzzyCompare(1 + radius, 1 + _radius)) return;
  _radius = radius;
  emit radiusChanged();
  update();
}

void CallVideoView::paint(QPainter* painter) {
  if (_frame.isNull() || width() <= 0 || height() <= 0) return;
  paintCovering(painter, _frame, QSizeF(width(), height()), _radius, _mirror);
}

void paintCovering(QPainter* painter, const QImage& image, const QSizeF& box, qreal radius,
                   bool mirror) {
  const QSizeF img = image.size();
  const qreal scale = std::max(box.width() / img.width(), box.height() / img.height());
  const QSizeF shown(box.width() / scale, box.height() / scale);
  const QRectF source(QPointF((img.width() - shown.width()) / 2, (img.height() - shown.height()) / 2), shown);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (radius > 0) {
    QPainterPath corners;
    corners.addRoundedRect(QRectF(QPointF(0, 0), box), radius, radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(corners);
  }
  if (mirror) painter->setTransform(QTransform(-1, 0, 0, 1, box.width(), 0), true);
  painter->drawImage(QRectF(QPointF(0, 0), box), image, source);
}

}  // namespace orlind::app::calls
