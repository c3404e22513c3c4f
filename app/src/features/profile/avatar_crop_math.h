#pragma once

// The avatar crop page's geometry, without pixels: the crop square over a
// decoded picture of a given size, moved and zoomed through an on-screen
// window of `viewport` logical pixels. The square never leaves the picture;
// without a picture every move does nothing and the square is empty.

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace orlind::app {

inline constexpr double kCropMinZoom = 1.0;
inline constexpr double kCropMaxZoom = 6.0;
inline constexpr int kCropDecodeLimit = 2048;
inline constexpr int kCropDefaultSide = 512;

struct AvatarCropGeometry {
  QSizeF image{};  // empty while no picture is decoded
  double zoom = 1.0;
  QPointF center{};
  double viewport = 1.0;

  bool hasImage() const { return !image.isEmpty(); }
  double shortSide() const;
  // Centred on `center`, side shortSide / zoom; empty at the origin without a picture.
  QRectF cropRect() const;
  // `c` moved so that a square of side `s` around it stays inside the picture.
  QPointF clampCenter(QPointF c, double s) const;

  // A newly decoded picture: the largest centred square, zoom 1.
  void start(QSizeF decoded);
  // Zooms by `k` around `focal` (logical pixels from the window's top-left):
  // the picture point under it stays there unless the edge stops the square.
  void zoomBy(QPointF focal, double k);
  // The picture follows a finger that moved by `d` logical pixels.
  void panBy(QPointF d);
};

// Side of the on-screen window for an area of that size: 48 less than its
// shorter side, within 1 to 480.
double avatarCropViewport(double width, double height);

// Side of the result for a crop square `cropSide` picture pixels wide: its
// own size, but at least 512 (or `side` when smaller) and at most `side`.
int avatarCropOutputSide(int side, double cropSide);

// The size a stored picture is decoded at: at most 2048 on its longer side.
QSize avatarCropDecodeSize(QSize stored);

// The zoom factor of a scroll of `dy` logical pixels (down zooms out).
double avatarCropWheelFactor(double dy);

}  // namespace orlind::app
