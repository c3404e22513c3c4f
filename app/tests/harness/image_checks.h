#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

class QQuickItem;

namespace orlind::testing {

// The colour that covers most of `area` (the whole image when empty) and its share of it.
struct DominantColour {
  QRgb colour = 0;
  double share = 0;
};
DominantColour dominantColour(const QImage& image, const QRect& area = {});

// WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(QRgb a, QRgb b);

// A saved screenshot shows something: pixels that stand out from the dominant colour
// (a contrast of at least `minContrast`) cover more than `minShare` of the image.
::testing::AssertionResult isNotBlank(const QImage& image, double minShare = 0.002,
                                      double minContrast = 1.5);

// `item` can be seen in `image` (a grab of its window): it is visible and not fully
// transparent, it lies at least partly on the image, and its area there is not one flat
// colour: some pixels stand out from that area's dominant colour by `minContrast`.
::testing::AssertionResult showsItem(const QImage& image, const QQuickItem* item,
                                     double minContrast = 2.0);

// The item's rectangle in the image's pixels (device pixel ratio applied), cut to the image.
QRect imageRectOf(const QImage& image, const QQuickItem* item);

}  // namespace orlind::testing
