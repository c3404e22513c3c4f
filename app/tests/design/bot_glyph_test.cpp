#include <gtest/gtest.h>

#include <QQuickItem>

#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "harness/image_checks.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

TEST(BotGlyph, PaintsInTheGivenColourAtEverySizeInBothThemes) {
  QmlHarness harness;
  OrlindTheme* theme = registerDesignTypes(*harness.window()->engine());
  harness.window()->resize(200, 80);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
import "qrc:/qml/controls"
Rectangle {
    color: Theme.scheme.surface
    Row {
        x: 8; y: 8; spacing: 16
        BotGlyph { objectName: "bot-24" }
        BotGlyph { objectName: "bot-48"; size: 48; color: "#d32f2f" }
    }
})")) << harness.error().toStdString();
  EXPECT_EQ(harness.find("bot-48")->width(), 48);
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    ASSERT_TRUE(harness.saveCheckedPng(dark ? "bot-glyph-dark" : "bot-glyph-light", {"bot-24", "bot-48"}));
    const QImage& img = harness.lastImage();
    // The eyes are filled at (9.2, 13) and (14.8, 13) of the grid, the head's
    // middle is left open: the grid scales with the size.
    const QRect box = orlind::testing::imageRectOf(img, harness.find("bot-48"));
    const double k = box.width() / 24.0;
    for (const QPointF eye : {QPointF(9.2, 13), QPointF(14.8, 13)}) {
      const QColor c = img.pixelColor(box.topLeft() + (eye * k).toPoint());
      EXPECT_GT(c.red(), 150) << dark;
      EXPECT_LT(c.green(), 100) << dark;
    }
    const QColor middle = img.pixelColor(box.topLeft() + (QPointF(12, 10.5) * k).toPoint());
    EXPECT_LT(middle.red() - middle.green(), 40) << "the head is an outline";
  }
}

}  // namespace
}  // namespace orlind::app
