/*
 * Keeps the crop as a centre and a zoom in picture pixels and derives the square from them on
 * demand. Zooming and panning turn window pixels into picture pixels by the ratio of square side
 * to viewport, then clamp the new centre. A picture must be set through start first, or the moves
 * return early.
 */
#include "features/profile/avatar_crop_math.h"

#include <algorithm>
#include <cmath>

namespace orlind::app {

double AvatarCropGeometry::shortSide() const {
  return hasImage() ? std::min(image.width(), image.height()) : 0.0;
}

QRectF AvatarCropGeometry::cropRect() const {
  if (!hasImage()) return {};
  const double s = shortSide() / zoom;
  return {center.x() - s / 2, center.y() - s / 2, s, s};
}

QPointF AvatarCropGeometry::clampCenter(QPointF c, double s) const {
  const double half = s / 2;
  // s never exceeds the shorter side, so the ranges are never reversed; the
  // max/min order keeps a rounding slip from breaking that.
  return {std::max(half, std::min(c.x(), image.width() - half)),
          std::max(half, std::min(c.y(), image.height() - half))};
}

void AvatarCropGeometry::start(QSizeF decoded) {
  image = decoded;
  zoom = 1.0;
  center = {decoded.width() / 2, decoded.height() / 2};
}

void AvatarCropGeometry::zoomBy(QPointF focal, double k) {
  // A gesture or scroll may hand over anything; only a real factor zooms.
  if (!hasImage() || !std::isfinite(k) || k <= 0 || !std::isfinite(focal.x()) ||
      !std::isfinite(focal.y())) {
    return;
  }
  const double next = std::clamp(zoom * k, kCropMinZoom, kCropMaxZoom);
  const double s = shortSide() / zoom;
  const double sNext = shortSide() / next;
  // With a 1000 x 800 picture, viewport 400 and zoom 1, the square starts at (100, 0) and focal
  // (100, 100) lies on picture point (300, 200). At zoom 2 the side is 400, so the corner becomes
  // (200, 100) and that point stays put.
  const QPointF p = cropRect().topLeft() + focal * (s / viewport);
  const QPointF topLeft = p - focal * (sNext / viewport);
  zoom = next;
  center = clampCenter(topLeft + QPointF(sNext / 2, sNext / 2), sNext);
}

void AvatarCropGeometry::panBy(QPointF d) {
  if (!hasImage() || !std::isfinite(d.x()) || !std::isfinite(d.y())) return;
  const double s = cropRect().width();
  center = clampCenter(center - d * (s / viewport), s);
}

double avatarCropViewport(double width, double height) {
  const double v = std::min(width, height) - 48;
  // The moves divide by this value, so it stays at 1 or more even for a non-finite area.
  return std::isfinite(v) ? std::clamp(v, 1.0, 480.0) : 1.0;
}

int avatarCropOutputSide(int side, double cropSide) {
  const int s = static_cast<int>(std::lround(std::clamp(cropSide, 0.0, 1e9)));
  // With side 1024, a crop of 300 gives 512, 800 gives 800 and 3000 gives 1024; with side 256 each
  // gives 256.
  return std::max(std::min(kCropDefaultSide, side), std::min(side, s));
}

QSize avatarCropDecodeSize(QSize stored) {
  const int longer = std::max(stored.width(), stored.height());
  if (longer <= kCropDecodeLimit) return stored;
  const double f = double(kCropDecodeLimit) / longer;
  return {std::max(1, int(std::lround(stored.width() * f))),
          std::max(1, int(std::lround(stored.height() * f)))};
}

double avatarCropWheelFactor(double dy) {
  return std::exp(-dy / 400.0);
}

}  // namespace orlind::app
