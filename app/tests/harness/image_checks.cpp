#include "harness/image_checks.h"

#include <QHash>
#include <QQuickItem>
#include <cmath>

namespace orlind::testing {

namespace {

double channel(int v) {
  const double c = v / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb c) {
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

QRect areaOf(const QImage& image, const QRect& area) {
  return area.isEmpty() ? image.rect() : area.intersected(image.rect());
}

// Share of the pixels of `area` whose contrast against `against` reaches `minContrast`.
double standingOutShare(const QImage& image, const QRect& area, QRgb against, double minContrast) {
  if (area.isEmpty()) return 0;
  qint64 count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (contrastRatio(image.pixel(x, y), against) >= minContrast) ++count;
    }
  }
  return double(count) / (qint64(area.width()) * area.height());
}

QString hex(QRgb c) {
  return QColor::fromRgb(c).name();
}

}  // namespace

double contrastRatio(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

DominantColour dominantColour(const QImage& image, const QRect& area) {
  const QRect r = areaOf(image, area);
  if (r.isEmpty()) return {};
  QHash<QRgb, qint64> counts;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  }
  DominantColour best;
  qint64 bestCount = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > bestCount) {
      bestCount = it.value();
      best.colour = it.key();
    }
  }
  best.share = double(bestCount) / (qint64(r.width()) * r.height());
  return best;
}

::testing::AssertionResult isNotBlank(const QImage& image, double minShare, double minContrast) {
  if (image.isNull()) return ::testing::AssertionFailure() << "no image";
  const DominantColour main = dominantColour(image);
  const double share = standingOutShare(image, image.rect(), main.colour, minContrast);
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
    opacity *= i->opacity();
  }
  if (opacity <= 0.01) {
    return ::testing::AssertionFailure() << "'" << name.toStdString() << "' is transparent";
  }
  const QRect r = imageRectOf(image, item);
  if (r.isEmpty()) {
    return ::testing::AssertionFailure() << "'" << name.toStdString() << "' lies off the image";
  }
  const DominantColour main = dominantColour(image, r);
  // At least a handful of pixels, so a single antialiased edge is not enough.
  const double share = standingOutShare(image, r, main.colour, minContrast);
  const double needed = std::max(4.0 / (qint64(r.width()) * r.height()), 0.0005);
  if (share < needed) {
    return ::testing::AssertionFailure()
           << "'" << name.toStdString() << "' does not show: its area is "
           << hex(main.colour).toStdString() << " with " << share * 100
           << "% of pixels at a contrast of " << minContrast << " or more";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace orlind::testing
