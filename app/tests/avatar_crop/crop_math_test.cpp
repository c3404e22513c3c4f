#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/profile/avatar_crop_math.h"
#include "features/profile/avatar_crop_view.h"

namespace orlind::app {
namespace {

// A picture of `stored` pixels as the page has it after decoding, at `zoom`.
AvatarCropGeometry decodedAt(QSize stored, double zoom = 1.0, double viewport = 300) {
  AvatarCropGeometry g;
  g.viewport = viewport;
  g.start(QSizeF(avatarCropDecodeSize(stored)));
  if (zoom != 1.0) g.zoomBy({viewport / 2, viewport / 2}, zoom);
  return g;
}

TEST(AvatarCropMath, DecodedSizeCropSquareAndOutputSide) {
  struct Case {
    QSize stored;
    double zoom;
    QSize decoded;
    double crop;
    int side;
    int output;
  };
  const Case cases[] = {
      {{4000, 3000}, 1, {2048, 1536}, 1536, 1280, 1280},
      {{4000, 3000}, 1, {2048, 1536}, 1536, 512, 512},
      {{3000, 4000}, 1, {1536, 2048}, 1536, 512, 512},
      {{300, 200}, 1, {300, 200}, 200, 1280, 512},  // scaled up to the minimum
      {{300, 200}, 1, {300, 200}, 200, 128, 128},   // a smaller side is the minimum
      {{4000, 3000}, 6, {2048, 1536}, 256, 1280, 512},
      {{4000, 3000}, 2, {2048, 1536}, 768, 1280, 768},  // the square's own size
      {{2048, 2048}, 1, {2048, 2048}, 2048, 1280, 1280},
      {{5000, 1}, 1, {2048, 1}, 1, 512, 512},  // a sliver keeps one pixel
  };
  for (const Case& c : cases) {
    const AvatarCropGeometry g = decodedAt(c.stored, c.zoom);
    SCOPED_TRACE(testing::Message()
                 << c.stored.width() << "x" << c.stored.height() << " zoom " << c.zoom);
    EXPECT_EQ(avatarCropDecodeSize(c.stored), c.decoded);
    const QRectF crop = g.cropRect();
    EXPECT_DOUBLE_EQ(crop.width(), c.crop);
    EXPECT_DOUBLE_EQ(crop.height(), c.crop);
    EXPECT_EQ(crop.center(), QPointF(c.decoded.width() / 2.0, c.decoded.height() / 2.0))
        << "centred";
    EXPECT_EQ(avatarCropOutputSide(c.side, crop.width()), c.output);
  }
  EXPECT_EQ(AvatarCropGeometry{}.cropRect(), QRectF()) << "no picture, no square";
}

TEST(AvatarCropMath, ViewportOfTheArea) {
  const struct {
    double w, h, viewport;
  } cases[] = {{300, 700, 252}, {1200, 900, 480}, {48, 900, 1},
               {10, 10, 1},     {0, 0, 1},        {528, 600, 480}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(avatarCropViewport(c.w, c.h), c.viewport) << c.w << "x" << c.h;
}

TEST(AvatarCropMath, ZoomKeepsTheFocusedPointAndTheSquareInside) {
  // At the window's corner: the picture point there stays there.
  AvatarCropGeometry g = decodedAt({2048, 1536});
  const QPointF before = g.cropRect().topLeft();
  g.zoomBy({0, 0}, 2);
  EXPECT_DOUBLE_EQ(g.zoom, 2);
  EXPECT_EQ(g.cropRect().topLeft(), before);
  EXPECT_DOUBLE_EQ(g.cropRect().width(), 768);

  // Zoomed in at the picture's right edge, then out: the square is pushed back inside.
  g = decodedAt({2048, 1536}, 6);
  g.panBy(
      {-1e6, -1e6});  // the finger drags the picture far left: the square reaches the right edge
  EXPECT_DOUBLE_EQ(g.cropRect().right(), 2048);
  EXPECT_DOUBLE_EQ(g.cropRect().bottom(), 1536);
  const QPointF underFocus = g.cropRect().topLeft();  // at the window's top-left corner
  g.zoomBy({0, 0}, 1.0 / 6);
  EXPECT_DOUBLE_EQ(g.zoom, 1);
  const QRectF out = g.cropRect();
  EXPECT_GE(out.left(), 0);
  EXPECT_LE(out.right(), 2048);
  EXPECT_DOUBLE_EQ(out.bottom(), 1536);
  EXPECT_NE(out.topLeft(), underFocus) << "the edge moved the point under the focus";
  EXPECT_EQ(out.topLeft(), QPointF(512, 0));
}

TEST(AvatarCropMath, ZoomFactorsAreBoundedAndOddInputDoesNothing) {
  AvatarCropGeometry g = decodedAt({2048, 1536}, 3);
  g.zoomBy({150, 150}, avatarCropWheelFactor(400));  // scrolling down by 400 zooms out by e
  EXPECT_NEAR(g.zoom, 3 / std::exp(1.0), 1e-12);
  g.zoomBy({150, 150}, avatarCropWheelFactor(-400));
  EXPECT_NEAR(g.zoom, 3, 1e-12);
  g.zoomBy({150, 150}, avatarCropWheelFactor(-4000));
  EXPECT_DOUBLE_EQ(g.zoom, kCropMaxZoom);
  g.zoomBy({150, 150}, avatarCropWheelFactor(4000));
  EXPECT_DOUBLE_EQ(g.zoom, kCropMinZoom);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  g = decodedAt({2048, 1536}, 2);
  const AvatarCropGeometry kept = g;
  for (double k : {nan, inf, 0.0, -2.0}) g.zoomBy({10, 10}, k);
  g.zoomBy({nan, 10}, 2);
  g.panBy({inf, 0});
  EXPECT_EQ(g.cropRect(), kept.cropRect());
  EXPECT_EQ(g.zoom, kept.zoom);

  AvatarCropGeometry empty;
  empty.zoomBy({0, 0}, 2);
  empty.panBy({10, 10});
  EXPECT_EQ(empty.zoom, 1);
  EXPECT_EQ(empty.cropRect(), QRectF());
}

TEST(AvatarCropMath, ThePictureFollowsTheFinger) {
  AvatarCropGeometry g =
      decodedAt({2048, 1536}, 2, 256);  // 768-pixel square in a 256 window: 3 px per point
  const QPointF c = g.center;
  g.panBy({10, -20});
  EXPECT_EQ(g.center, c - QPointF(30, -60));
  // The square at zoom 1 spans the short side: no vertical room, so only x moves.
  g = decodedAt({2048, 1536});
  g.panBy({-50, 50});
  EXPECT_DOUBLE_EQ(g.center.y(), 768);
  EXPECT_GT(g.center.x(), 1024);

  // Where the painter puts the picture: the crop square lands on the window.
  const QRectF crop(512, 384, 768, 768), window(20, 40, 256, 256);
  const QRectF target = avatarCropImageTarget({2048, 1536}, crop, window);
  const double k = 256.0 / 768;
  EXPECT_EQ(target, QRectF(20 - 512 * k, 40 - 384 * k, 2048 * k, 1536 * k));
}

}  // namespace
}  // namespace orlind::app
