/*
 * Paints the controller's picture under a dimmed frame and decides when a new paint is due. The
 * controller's two signals lead to follow, which compares the current picture and square with
 * those recorded by the last paint. Changes of the window or a colour ask for a repaint directly,
 * as follow does not compare them.
 */
#include "features/profile/avatar_crop_view.h"

#include <QPainter>
#include <QPainterPath>

#include "design/avatar.h"
#include "features/profile/avatar_crop_page.h"

namespace orlind::app {

QRectF avatarCropImageTarget(QSizeF image, const QRectF& crop, const QRectF& window) {
  if (crop.width() <= 0) return {};
  const double k = window.width() / crop.width();
  // For a 1000 x 800 picture, crop (100, 0, 800, 800) and window (20, 30, 400, 400), the factor is
  // 0.5 and the picture goes to (-30, 30) at 500 x 400.
  return {window.left() - crop.left() * k, window.top() - crop.top() * k, image.width() * k,
          image.height() * k};
}

AvatarCropView::AvatarCropView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void AvatarCropView::setController(AvatarCropController* c) {
  if (c == _controller) return;
  disconnect(_imageFeed);
  disconnect(_cropFeed);
  _controller = c;
  if (c) {
    _imageFeed = connect(c, &AvatarCropController::imageChanged, this, &AvatarCropView::follow);
    _cropFeed = connect(c, &AvatarCropController::cropChanged, this, &AvatarCropView::follow);
  }
  emit controllerChanged();
  follow();
}

void AvatarCropView::setViewportRect(const QRectF& w) {
  if (w == _window) return;
  _window = w;
  emit viewportRectChanged();
  update();
}

void AvatarCropView::setDimColor(const QColor& c) {
  if (c == _dim) return;
  _dim = c;
  emit dimColorChanged();
  update();
}

void AvatarCropView::setOutlineColor(const QColor& c) {
  if (c == _outline) return;
  _outline = c;
  emit outlineColorChanged();
  update();
}

void AvatarCropView::follow() {
  // A null picture also has cache key 0, so having no controller and having no picture compare as
  // equal.
  const qint64 image = _controller ? _controller->image().cacheKey() : 0;
  const QRectF crop = _controller ? _controller->cropRect() : QRectF();
  if (image == _paintedImage && crop == _paintedCrop) return;
  update();
}

void AvatarCropView::paint(QPainter* painter) {
  const QImage none;
  const QImage& image = _controller ? _controller->image() : none;
  const QRectF crop = _controller ? _controller->cropRect() : QRectF();
  _paintedImage = image.cacheKey();
  _paintedCrop = crop;
  if (!image.isNull() && !crop.isEmpty()) {
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(avatarCropImageTarget(QSizeF(image.size()), crop, _window), image);
  }
  painter->setRenderHint(QPainter::Antialiasing);
  const double r = avatarCorners(_window.width() / 2);
  QPainterPath rounded;
  rounded.addRoundedRect(_window, r, r);
  QPainterPath dim;
  // Points inside the window lie within both outlines, an even count, so they stay unfilled and
  // the picture shows through.
  dim.setFillRule(Qt::OddEvenFill);
  dim.addRect(QRectF(0, 0, width(), height()));
  dim.addPath(rounded);
  painter->fillPath(dim, _dim);
  // The 2 wide pen is centred on the window's edge, so it is drawn after the dimming, which would
  // otherwise darken its outer half.
  painter->setPen(QPen(_outline, 2));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(rounded);
}

}  // namespace orlind::app
