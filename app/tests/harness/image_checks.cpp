/*
 * Judges screenshots by counting colours. An area becomes a table of colours, its most common
 * colour is taken as the background, and the share of pixels that contrast enough with it decides
 * the verdict. isNotBlank does this for the whole image; showsItem does it for the rectangle that
 * imageRectOf maps the item to, once the item's visibility and opacity have passed.
 */
#include "harness/image_checks.h"

#include <QHash>
#include <QQuickItem>
#include <cmath>

namespace orlind::testing {

namespace {

double channel(int v) {
  const double c = v / 255.0;
  // Undoes the sRGB gamma: values up to 10 (10 / 255 = 0.0392) take the linear branch, 11 and
  // above the power curve.
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb c) {
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

QRect areaOf(const QImage& image, const QRect& area) {
  // An empty `area` selects the whole image, yet one wholly outside it gives an empty rectangle,
  // so dominantColour tests the result.
  return area.isEmpty() ? image.rect() : area.intersected(image.rect());
}

// How many pixels of `area` have each colour (alpha dropped); screenshots hold few colours,
// so the checks below work on this table rather than pixel by pixel.
QHash<QRgb, qint64> histogram(const QImage& image, const QRect& area) {
  QHash<QRgb, qint64> counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  }
  return counts;
}

DominantColour dominantIn(const QHash<QRgb, qint64>& counts, qint64 total) {
  DominantColour best;
  qint64 bestCount = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    // On a tie the first entry met wins, and QHash order is not fixed, so callers cannot count on
    // which colour that is.
    if (it.value() > bestCount) {
      bestCount = it.value();
      best.colour = it.key();
    }
  }
  best.share = total > 0 ? double(bestCount) / total : 0;
  return best;
}

// Share of the pixels whose contrast against `against` reaches `minContrast`.
double standingOutShare(const QHash<QRgb, qint64>& counts, qint64 total, QRgb against,
                        double minContrast) {
  if (total <= 0) return 0;
  qint64 count = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (contrastRatio(it.key(), against) >= minContrast) count += it.value();
  }
  return double(count) / total;
}

QString hex(QRgb c) {
  return QColor::fromRgb(c).name();
}

}  // namespace

double contrastRatio(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  // The 0.05 keeps black from dividing by zero: white on black gives 1.05 / 0.05 = 21, equal
  // colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

DominantColour dominantColour(const QImage& image, const QRect& area) {
  const QRect r = areaOf(image, area);
  if (r.isEmpty()) return {};
  return dominantIn(histogram(image, r), qint64(r.width()) * r.height());
}

::testing::AssertionResult isNotBlank(const QImage& image, double minShare, double minContrast) {
  if (image.isNull()) return ::testing::AssertionFailure() << "no image";
  const qint64 total = qint64(image.width()) * image.height();
  const auto counts = histogram(image, image.rect());
  const DominantColour main = dominantIn(counts, total);
  const double share = standingOutShare(counts, total, main.colour, minContrast);
  // A share equal to `minShare` still fails: at 0.002 an 800 x 600 image needs more than 960 such
  // pixels.
  if (share <= minShare) {
    return ::testing::AssertionFailure()
           << "the image is blank: " << qRound(main.share * 1000) / 10.0 << "% is "
           << hex(main.colour).toStdString() << " and only " << share * 100
           << "% of it stands out (needs more than " << minShare * 100 << "%)";
  }
  return ::testing::AssertionSuccess();
}

QRect imageRectOf(const QImage& image, const QQuickItem* item) {
  if (!item) return {};
  const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
  const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  const QRectF px(scene.x() * ratio, scene.y() * ratio, scene.width() * ratio,
                  scene.height() * ratio);
  // toAlignedRect rounds outwards, so partly covered pixels count: at ratio 1.5, x 7 and width 15
  // span 10.5 to 33 and become columns 10 to 32.
  return px.toAlignedRect().intersected(image.rect());
}

::testing::AssertionResult showsItem(const QImage& image, const QQuickItem* item,
                                     double minContrast) {
  if (image.isNull()) return ::testing::AssertionFailure() << "no image";
  if (!item) return ::testing::AssertionFailure() << "no such item";
  const QString name = item->objectName();
  double opacity = 1;
  for (const QQuickItem* i = item; i; i = i->parentItem()) {
    if (!i->isVisible()) {
      return ::testing::AssertionFailure() << "'" << name.toStdString() << "' is hidden";
    }
    // An item's own opacity leaves out its parents', so they are multiplied: 0.1 inside 0.05 gives
    // 0.005, which counts as transparent.
    opacity *= i->opacity();
  }
  if (opacity <= 0.01) {
    return ::testing::AssertionFailure() << "'" << name.toStdString() << "' is transparent";
  }
  const QRect r = imageRectOf(image, item);
  if (r.isEmpty()) {
    return ::testing::AssertionFailure() << "'" << name.toStdString() << "' lies off the image";
  }
  const qint64 total = qint64(r.width()) * r.height();
  const auto counts = histogram(image, r);
  const DominantColour main = dominantIn(counts, total);
  // At least a handful of pixels, so a single antialiased edge is not enough.
  const double share = standingOutShare(counts, total, main.colour, minContrast);
  // The first term asks for 4 pixels in areas below 8000 pixels, the second takes over above: 20 x
  // 20 needs 4 of 400, 100 x 100 needs 5 of 10000.
  const double needed = std::max(4.0 / total, 0.0005);
  if (share < needed) {
    return ::testing::AssertionFailure()
           << "'" << name.toStdString() << "' does not show: its area is "
           << hex(main.colour).toStdString() << " with " << share * 100
           << "% of pixels at a contrast of " << minContrast << " or more";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace orlind::testing
