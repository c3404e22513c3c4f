#include "features/message_views/bubble_outline.h"

#include <QImage>
#include <QMetaMethod>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "design/orlind_colors.h"
#include "design/orlind_theme.h"

namespace orlind::app {

namespace {
// A quarter circle of radius r turning clockwise from the current point,
// ending at `end`; `corner` is the square's corner the arc rounds.
void arcTo(QPainterPath& p, QPointF corner, QPointF end, double r) {
  if (r <= 0) {
    p.lineTo(end);
    return;
  }
  const QPointF start = p.currentPosition();
  // The circle's centre sits opposite the rounded corner.
  const QPointF centre = start + end - corner;
  const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
  auto angle = [&](QPointF pt) {
    const QPointF d = pt - centre;
    return std::atan2(-d.y(), d.x()) * 180.0 / M_PI;
  };
  double a0 = angle(start);
  double sweep = angle(end) - a0;
  // Clockwise on screen is a negative sweep in Qt's convention, the short way.
  while (sweep > 0) sweep -= 360;
  while (sweep < -180) sweep += 360;
  p.arcTo(box, a0, sweep);
}
}  // namespace

BubbleRadii bubbleRadii(const QRectF& rect, const BubbleShape& s) {
  const double bodyWidth = rect.width() - kBubbleTailWidth;
  const double m = std::max(0.0, std::min(bodyWidth, rect.height()) / 2);
  return {std::min(m, s.joinsPrevious ? 8.0 : 18.0), std::min(m, s.joinsNext ? 8.0 : 18.0),
          std::min(m, 18.0)};
}

QPainterPath bubbleOutlinePath(const QRectF& rect, const BubbleShape& s) {
  const double L = rect.left(), T = rect.top(), R = rect.right(), B = rect.bottom();
  const double BL = s.outgoing ? L : L + kBubbleTailWidth;
  const double BR = s.outgoing ? R - kBubbleTailWidth : R;
  const BubbleRadii r = bubbleRadii(rect, s);
  QPainterPath p;
  if (s.outgoing) {
    p.moveTo(BL + r.other, T);
    p.lineTo(BR - r.tailTop, T);
    arcTo(p, {BR, T}, {BR, T + r.tailTop}, r.tailTop);
    if (s.tail) {
      p.lineTo(BR, B - 12);
      p.quadTo(QPointF(BR, B - 2), QPointF(R, B));
      p.quadTo(QPointF(BR - 2, B + 0.5), QPointF(BR - 10, B));
    } else {
      p.lineTo(BR, B - r.tailBottom);
      arcTo(p, {BR, B}, {BR - r.tailBottom, B}, r.tailBottom);
    }
    p.lineTo(BL + r.other, B);
    arcTo(p, {BL, B}, {BL, B - r.other}, r.other);
    p.lineTo(BL, T + r.other);
    arcTo(p, {BL, T}, {BL + r.other, T}, r.other);
  } else {
    p.moveTo(BR - r.other, T);
    arcTo(p, {BR, T}, {BR, T + r.other}, r.other);
    p.lineTo(BR, B - r.other);
    arcTo(p, {BR, B}, {BR - r.other, B}, r.other);
    if (s.tail) {
      p.lineTo(BL + 10, B);
      p.quadTo(QPointF(BL + 2, B + 0.5), QPointF(L, B));
      p.quadTo(QPointF(BL, B - 2), QPointF(BL, B - 12));
    } else {
      p.lineTo(BL + r.tailBottom, B);
      arcTo(p, {BL, B}, {BL, B - r.tailBottom}, r.tailBottom);
    }
    p.lineTo(BL, T + r.tailTop);
    arcTo(p, {BL, T}, {BL + r.tailTop, T}, r.tailTop);
  }
  p.closeSubpath();
  return p;
}

QRectF bubbleOutlineBox(const QSizeF& size, double sideWidth) {
  const double m = kBubbleOutlineMargin + std::max(0.0, sideWidth) / 2;
  return QRectF(m, m, std::max(0.0, size.width() - 2 * m),
                std::max(0.0, size.height() - 2 * m - kBubbleShadowOffset));
}

BubbleOutline::BubbleOutline(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  setAntialiasing(true);
}

void BubbleOutline::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

namespace {

// The picture is painted in a canvas kept for the thread that paints (the scene graph's), then
// copied out: a painter's first start on a new picture sets up a whole raster engine, which
// cost more than painting the outline; on the kept one it is set up once. A bubble larger than
// the kept canvas may grow to (a very long message) is painted in a canvas of its own.
constexpr int kKeptCanvasPixels = 1024 * 1024;

// The kept canvas where a picture of `size` fits in one no larger than the limit, else `own`,
// made to the size.
QImage& canvasFor(QSize size, QImage& own) {
  thread_local QImage kept;
  const QSize grown(std::max(size.width(), kept.width()), std::max(size.height(), kept.height()));
  if (qint64(grown.width()) * grown.height() > kKeptCanvasPixels) {
    own = QImage(size, QImage::Format_ARGB32_Premultiplied);
    return own;
  }
  if (grown != kept.size()) kept = QImage(grown, QImage::Format_ARGB32_Premultiplied);
  return kept;
}

}  // namespace

QSGNode* paintedImageNode(QQuickItem* item, QSGNode* old, const std::function<void(QPainter*)>& paint) {
  auto* node = static_cast<QSGImageNode*>(old);
  QQuickWindow* w = item->window();
  const qreal dpr = w ? w->effectiveDevicePixelRatio() : 1;
  const QSize pixels(static_cast<int>(std::ceil(item->width() * dpr)), static_cast<int>(std::ceil(item->height() * dpr)));
  if (!w || pixels.isEmpty()) {
    delete node;
    return nullptr;
  }
  QImage own;
  QImage& canvas = canvasFor(pixels, own);
  {
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(), pixels), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipRect(QRect(QPoint(), pixels));
    painter.scale(dpr, dpr);
    paint(&painter);
  }
  QSGTexture* texture = w->createTextureFromImage(canvas.copy(QRect(QPoint(), pixels)), QQuickWindow::TextureHasAlphaChannel);
  if (!node) {
    node = w->createImageNode();
    node->setOwnsTexture(true);
  }
  node->setTexture(texture);
  // The picture's whole pixels, its last row and column past the item's fraction of one left
  // clear: drawn at its own size it is copied, not scaled.
  node->setRect(QRectF(0, 0, pixels.width() / dpr, pixels.height() / dpr));
  node->setSourceRect(QRectF(QPointF(), QSizeF(pixels)));
  // Pixel for pixel: the picture is painted at the window's scale, so nothing is resampled.
  node->setFiltering(QSGTexture::Nearest);
  return node;
}

QSGNode* BubbleOutline::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  return paintedImageNode(this, old, [this](QPainter* painter) { paint(painter); });
}

void BubbleOutline::setFill(const QColor& v) {
  if (_fill == v) return;
  const QColor from = shownFill();
  _fill = v;
  emit fillChanged();
  // The first fill, set as the bubble is made, shows at once.
  if (_fillMotion && isComponentComplete()) {
    if (!_fillEase) {
      _fillEase = new QVariantAnimation(this);
      _fillEase->setDuration(kFillEaseMs);
      connect(_fillEase, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    _fillEase->stop();
    _fillEase->setStartValue(from);
    _fillEase->setEndValue(v);
    _fillEase->start();
  } else if (_fillEase) {
    _fillEase->stop();
  }
  update();
}

void BubbleOutline::setRow(const QVariant& row) {
  static const QMetaMethod followSlot = staticMetaObject.method(staticMetaObject.indexOfSlot("follow()"));
  if (!_fields.take(row, this, followSlot)) return;
  emit rowChanged();
  if (isComponentComplete()) follow();
}

void BubbleOutline::componentComplete() {
  // Made with its message: the first shape and colours are taken once, before the item is
  // complete, so that the fill shows at once rather than easing in.
  follow();
  QQuickItem::componentComplete();
}

namespace {

// A colour laid over `base` by its own alpha, as QML's Qt.tint mixes them.
QColor tinted(const QColor& base, const QColor& tint) {
  const qreal a = tint.alphaF();
  if (tint.alpha() == 0xFF) return tint;
  if (tint.alpha() == 0) return base;
  const qreal inv = 1.0 - a;
  return QColor::fromRgbF(tint.redF() * a + base.redF() * inv, tint.greenF() * a + base.greenF() * inv,
                          tint.blueF() * a + base.blueF() * inv, a + inv * base.alphaF());
}

bool isFalse(const QVariant& v) { return v.typeId() == QMetaType::Bool && !v.toBool(); }

}  // namespace

void BubbleOutline::follow() {
  const QString id = _fields.text(0);
  if (!_fields.row().isNull() && !id.isEmpty()) {
    const QString name = QStringLiteral("bubble-") + id;
    if (objectName() != name) setObjectName(name);
  }
  if (_fields.row().isNull()) return;
  OrlindTheme* theme = _theme.get(this, [this] { follow(); });
  if (!theme) return;
  const ThemeChat::Values& chat = theme->chat()->values();
  const ThemeScheme::Values& scheme = theme->scheme()->values();
  const bool outgoing = _fields.value(1).toBool();
  const bool failed = _fields.value(2).toBool();
  const bool highlighted = _fields.value(3).toBool();
  setOutgoing(outgoing);
  setTail(!isFalse(_fields.value(5)));
  setJoinsPrevious(isFalse(_fields.value(4)));
  setJoinsNext(isFalse(_fields.value(5)));
  setGradient(outgoing && !failed);
  setGradientStart(highlighted ? tinted(chat.outgoingTop, QColor::fromRgba(0x47ffffff)) : chat.outgoingTop);
  setGradientEnd(highlighted ? tinted(chat.outgoingBottom, QColor::fromRgba(0x47ffffff)) : chat.outgoingBottom);
  const QColor base = failed ? scheme.errorContainer : chat.incomingBubble;
  setFill(highlighted ? tinted(base, QColor::fromRgba(withAlphaF(scheme.primary.rgba(), 0.3))) : base);
  setSideColor(outgoing ? QColor(Qt::transparent) : chat.bubbleBorderColor);
  setSideWidth(outgoing ? 0 : chat.bubbleBorderWidth);
  setShadowAlpha(chat.shadowAlpha);
}

QColor BubbleOutline::shownFill() const {
  if (_fillEase && _fillEase->state() == QAbstractAnimation::Running)
    return _fillEase->currentValue().value<QColor>();
  return _fill;
}

void BubbleOutline::paint(QPainter* painter) {
  const double side = _sideWidth > 0 && _sideColor.alpha() > 0 ? _sideWidth : 0;
  const QRectF box = bubbleOutlineBox(QSizeF(width(), height()), side);
  if (box.width() <= kBubbleTailWidth || box.height() <= 0) return;
  const QPainterPath path =
      bubbleOutlinePath(box, BubbleShape{_outgoing, _tail, _joinsPrevious, _joinsNext});
  painter->setRenderHint(QPainter::Antialiasing);
  if (_mirrored) {
    painter->translate(width(), 0);
    painter->scale(-1, 1);
  }
  painter->setPen(Qt::NoPen);
  painter->setBrush(QColor(0, 0, 0, static_cast<int>(std::clamp(_shadowAlpha, 0.0, 1.0) * 255)));
  painter->drawPath(path.translated(0, kBubbleShadowOffset));
  if (_gradient && _gradientStart.isValid() && _gradientEnd.isValid()) {
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, _gradientStart);
    g.setColorAt(1, _gradientEnd);
    painter->setBrush(g);
  } else {
    painter->setBrush(shownFill());
  }
  painter->drawPath(path);
  if (side > 0) {
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(_sideColor, _sideWidth));
    painter->drawPath(path);
  }
}

}  // namespace orlind::app
