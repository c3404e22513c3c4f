#include <gtest/gtest.h>

#include <QQuickItem>

#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "harness/image_checks.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

TEST(Illustration, AMissingAssetShowsThePaintedDrawingOrNothing) {
  QmlHarness harness;
  OrlindTheme* theme = registerDesignTypes(*harness.window()->engine());
  harness.window()->resize(420, 220);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
import "qrc:/qml/controls"
Rectangle {
    color: Theme.scheme.surface
    Row {
        x: 8; y: 8; spacing: 8
        EmptyChatsIllustration { }
        ArtIllustration { objectName: "bare"; name: "no_such_art"; size: 140 }
        ArtIllustration { objectName: "emotion"; name: "emotion_none"; size: 140
                          placeholder: Component { Rectangle { color: "red" } } }
    }
})")) << harness.error().toStdString();
  QQuickItem* empty = harness.find("empty-illustration");
  EXPECT_DOUBLE_EQ(empty->width(), 243);
  EXPECT_DOUBLE_EQ(empty->height(), 182.25);
  EXPECT_EQ(harness.find("bare")->width(), 0);
  EXPECT_EQ(harness.find("bare")->height(), 0);
  EXPECT_EQ(harness.find("emotion")->height(), 140) << "emotion drawings are square";
  ASSERT_NE(harness.find("empty-illustration-drawing"), nullptr);
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    ASSERT_TRUE(harness.saveCheckedPng(dark ? "empty-illustration-dark" : "empty-illustration-light",
                                       {"empty-illustration-drawing"}));
    // The heart sits at about (134, 62) of the drawing's 180 grid.
    const QImage& img = harness.lastImage();
    const QRect box = orlind::testing::imageRectOf(img, harness.find("empty-illustration-drawing"));
    const QColor heart = img.pixelColor(box.topLeft() + (QPointF(134, 62) * (box.width() / 180.0)).toPoint());
    EXPECT_GT(heart.red(), 200) << dark;
    EXPECT_LT(heart.green(), 120) << dark;
  }
}

}  // namespace
}  // namespace orlind::app
