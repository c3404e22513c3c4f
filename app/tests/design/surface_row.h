#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QQuickItem>
#include <QSize>
#include <QString>

#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "harness/image_checks.h"
#include "harness/qt_harness.h"

namespace orlind::app::testing {

// Controls side by side on the theme's surface, on a harness with the design types.
struct SurfaceRow {
  orlind::testing::QmlHarness harness;
  OrlindTheme* theme = designThemeFor(*harness.window()->engine());

  // `items` (QML) in a row `spacing` apart, in a window of `size`.
  bool load(QSize size, int spacing, const QString& items) {
    harness.window()->resize(size);
    return harness.loadText(QStringLiteral(R"(
import QtQuick
import Orlind.Design
import Orlind.Controls
Rectangle {
    color: Theme.scheme.surface
    Row {
        x: 8; y: 8; spacing: %1
        %2
    }
})").arg(spacing).arg(items).toUtf8());
  }
  // The last saved image's colour at `at` of the item `name`, whose drawing is laid out
  // on a `grid` wide square: the point scales with the item's size.
  QColor colourAt(const QString& name, QPointF at, double grid) {
    const QImage& img = harness.lastImage();
    const QRect box = orlind::testing::imageRectOf(img, harness.find(name));
    return img.pixelColor(box.topLeft() + (at * (box.width() / grid)).toPoint());
  }
};

}  // namespace orlind::app::testing
