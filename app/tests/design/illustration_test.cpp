/*
 * Checks the box an illustration takes and what is drawn in it, first for a name with no asset and
 * then for three drawings that load. Each test builds a small row of items from inline QML, finds
 * them by object name, measures them and saves a shot in light and dark.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "surface_row.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::SurfaceRow;

TEST(Illustration, AMissingAssetShowsThePaintedDrawingOrNothing) {
  SurfaceRow scene;
  QmlHarness& harness = scene.harness;
  ASSERT_TRUE(scene.load({420, 220}, 8, R"(
        EmptyChatsIllustration { name: "no_such_art" }
        ArtIllustration { objectName: "bare"; name: "no_such_art"; size: 140 }
        ArtIllustration { objectName: "emotion"; name: "emotion_none"; size: 140
                          placeholder: Component { Rectangle { color: "red" } } })"))
      << harness.error().toStdString();
  // The QML above sets no objectName on this item, so the name comes from the type itself.
  QQuickItem* empty = harness.find("empty-illustration");
  EXPECT_DOUBLE_EQ(empty->width(), 243);
  // Three quarters of the width: 243 * 0.75 = 182.25.
  EXPECT_DOUBLE_EQ(empty->height(), 182.25);
  // Without a placeholder a missing drawing takes no room at all, though a size of 140 was asked
  // for.
  EXPECT_EQ(harness.find("bare")->width(), 0);
  EXPECT_EQ(harness.find("bare")->height(), 0);
  // At the 4:3 shape of the other drawings this would be 105.
  EXPECT_EQ(harness.find("emotion")->height(), 140) << "emotion drawings are square";
  ASSERT_NE(harness.find("empty-illustration-drawing"), nullptr);
  for (const bool dark : {false, true}) {
    scene.theme->setDark(dark);
    ASSERT_TRUE(harness.saveCheckedPng(dark ? "empty-illustration-dark" : "empty-illustration-light",
                                       {"empty-illustration-drawing"}));
    // The heart sits at about (134, 62) of the drawing's 180 grid.
    const QColor heart = scene.colourAt("empty-illustration-drawing", QPointF(134, 62), 180);
    // High red with low green rules out white and grey, whose channels are equal; the same bounds
    // hold in both themes.
    EXPECT_GT(heart.red(), 200) << dark;
    EXPECT_LT(heart.green(), 120) << dark;
  }
}

TEST(Illustration, TheThreeDrawingsOfTheAppShowInTheirBoxes) {
  SurfaceRow scene;
  QmlHarness& harness = scene.harness;
  ASSERT_TRUE(scene.load({700, 260}, 8, R"(
        EmptyChatsIllustration { objectName: "no-chats"; name: "no_chats"; size: 180 }
        ArtIllustration { objectName: "select"; name: "select_chat"; size: 220 }
        ArtIllustration { objectName: "happy"; name: "emotion_happy"; size: 140 })"))
      << harness.error().toStdString();
  QQuickItem* select = harness.find("select");
  QQuickItem* happy = harness.find("happy");
  // The first item is not part of this wait; the wait for its painted drawing to disappear,
  // further down, covers it.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    return select->property("ready").toBool() && happy->property("ready").toBool();
  }));
  EXPECT_DOUBLE_EQ(select->width(), 220);
  EXPECT_DOUBLE_EQ(select->height(), 165);
  EXPECT_DOUBLE_EQ(happy->height(), 140);
  // Loaded, the drawing replaces the painted one.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("empty-illustration-drawing") == nullptr; }));
  // Both waits have passed by now, so the shots show the loaded art and not the painted drawing.
  for (const bool dark : {false, true}) {
    scene.theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(dark ? "illustrations-dark" : "illustrations-light", {"no-chats", "select", "happy"}));
  }
}

}  // namespace
}  // namespace orlind::app
