#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "design/design_types.h"
#include "harness/image_checks.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

TEST(SecretaryGlyph, PulsesOnlyWhileActiveSteadyWithLessMotionAndResumesWhereItStopped) {
  QmlHarness harness;
  designThemeFor(*harness.window()->engine());
  harness.window()->resize(200, 60);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Secretary
Rectangle {
    width: 200; height: 60; color: "white"
    Row {
        SecretaryGlyph { objectName: "off"; size: 48; color: "#123456" }
        SecretaryGlyph { objectName: "live"; size: 48; active: true }
        SecretaryGlyph { objectName: "steady"; size: 48; active: true; reduceMotion: true }
    }
})")) << harness.error().toStdString();
  QQuickItem* off = harness.find("off");
  QQuickItem* live = harness.find("live");
  QQuickItem* steady = harness.find("steady");
  ASSERT_TRUE(off && live && steady);
  EXPECT_EQ(live->width(), 48);
  QTest::qWait(120);
  // Not active: its own colour, no glow, no pulse.
  EXPECT_EQ(off->property("cycle").toDouble(), 0);
  EXPECT_EQ(off->property("level").toDouble(), 0);
  EXPECT_EQ(off->property("lineColor").value<QColor>(), QColor("#123456"));
  // Less motion: the full glow, white lines, and the pulse never runs.
  EXPECT_EQ(steady->property("cycle").toDouble(), 0);
  EXPECT_EQ(steady->property("level").toDouble(), 1);
  EXPECT_EQ(steady->property("lineColor").value<QColor>(), QColor(Qt::white));
  // Active: the glow swells.
  EXPECT_GT(live->property("cycle").toDouble(), 0);
  const double level = live->property("level").toDouble();
  EXPECT_GT(level, 0);
  EXPECT_LT(level, 1);

  // The steady glyph is an orange disc with white lines.
  ASSERT_TRUE(harness.saveCheckedPng("secretary-glyphs", {"off", "live", "steady"}));
  const QImage shot = harness.lastImage();
  const auto disc = orlind::testing::dominantColour(shot, orlind::testing::imageRectOf(shot, steady));
  EXPECT_EQ(QColor(disc.colour), QColor("#E8590C"));

  // Switched off mid-swell the pulse keeps its place; on again, it goes on from there.
  live->setProperty("active", false);
  const double kept = live->property("cycle").toDouble();
  QTest::qWait(60);
  EXPECT_EQ(live->property("cycle").toDouble(), kept);
  EXPECT_EQ(live->property("level").toDouble(), 0);
  live->setProperty("cycle", 0.5);
  live->setProperty("active", true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return live->property("cycle").toDouble() != 0.5; }));
  EXPECT_GT(live->property("cycle").toDouble(), 0.5);
  EXPECT_LT(live->property("cycle").toDouble(), 1.2);

  // Hidden (its page closed), the pulse holds where it is; shown again, it goes on.
  live->parentItem()->setVisible(false);
  const double hidden = live->property("cycle").toDouble();
  QTest::qWait(60);
  EXPECT_EQ(live->property("cycle").toDouble(), hidden);
  live->parentItem()->setVisible(true);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return live->property("cycle").toDouble() != hidden; }));
}

}  // namespace
}  // namespace orlind::app
