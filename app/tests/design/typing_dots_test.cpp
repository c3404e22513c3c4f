#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include "design/design_types.h"
#include "design/font_assets.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

TEST(TypingDots, DotsFollowTheCycleAndStandStillWithoutMotion) {
  orlind::testing::QmlHarness harness;
  designThemeFor(*harness.window()->engine());
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Controls
Item { width: 100; height: 40; TypingDots { objectName: "dots"; animate: false; size: 10 } })"))
      << harness.error().toStdString();
  QQuickItem* dots = harness.find("dots");
  ASSERT_NE(dots, nullptr);
  EXPECT_DOUBLE_EQ(dots->width(), 46);
  EXPECT_DOUBLE_EQ(dots->height(), 22);
  auto dot = [&](int i) { return harness.find(QString("typing-dot-%1").arg(i)); };
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(dot(i)->opacity(), 0.45);
    EXPECT_DOUBLE_EQ(dot(i)->y(), 12);
  }
  EXPECT_DOUBLE_EQ(dot(0)->x(), 0);
  EXPECT_DOUBLE_EQ(dot(1)->x(), 18);
  EXPECT_DOUBLE_EQ(dot(2)->x(), 36);

  // At t = 0.2 the first dot is at the top of its hop, the second rising, the last resting.
  dots->setProperty("t", 0.2);
  EXPECT_NEAR(dot(0)->y(), 12 - 9, 1e-9);
  EXPECT_NEAR(dot(0)->opacity(), 1.0, 1e-9);
  EXPECT_NEAR(dot(1)->property("lifted").toDouble(), std::sin(M_PI * 0.02 / 0.4), 1e-9);
  EXPECT_DOUBLE_EQ(dot(2)->property("lifted").toDouble(), 0);
  // The phase wraps: at t = 0.1 the last dot is at 0.74 of its cycle, resting.
  dots->setProperty("t", 0.1);
  EXPECT_DOUBLE_EQ(dot(2)->property("lifted").toDouble(), 0);

  // Switching motion on runs the cycle; switching it off again freezes it.
  dots->setProperty("animate", true);
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return dots->property("t").toDouble() != 0.1; }));
  dots->setProperty("animate", false);
  const double frozen = dots->property("t").toDouble();
  harness.savePng("typing-dots");
  EXPECT_EQ(dots->property("t").toDouble(), frozen);

  // Switched on again mid-cycle, they continue from where they stood.
  dots->setProperty("t", 0.3);
  dots->setProperty("animate", true);
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return dots->property("t").toDouble() != 0.3; }));
  EXPECT_GT(dots->property("t").toDouble(), 0.3);
  EXPECT_LT(dots->property("t").toDouble(), 0.9);
  // ...and once at the end of that cycle, repeat from the start.
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return dots->property("t").toDouble() < 0.3; }));
  dots->setProperty("animate", false);
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

TEST(PopIn, GrowsOnceWithMotionAndAtOnceWithout) {
  orlind::testing::QmlHarness harness;
  designThemeFor(*harness.window()->engine());
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Controls
Row {
    PopIn { objectName: "still"; animate: false; Rectangle { width: 20; height: 20 } }
    PopIn { objectName: "moving"; Rectangle { width: 20; height: 20 } }
})")) << harness.error().toStdString();
  auto scale = [&](const char* name) {
    return harness.find(name)->findChild<QQuickItem*>("pop-in-content")->scale();
  };
  EXPECT_DOUBLE_EQ(scale("still"), 1);
  EXPECT_NE(scale("moving"), 1);  // still on its way
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return scale("moving") == 1; }));

  // The pop plays only when first shown: motion switched on later, or switched
  // off while growing, leaves the content at full size.
  harness.find("still")->setProperty("animate", true);
  QTest::qWait(50);
  EXPECT_DOUBLE_EQ(scale("still"), 1);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Controls
PopIn { objectName: "moving"; Rectangle { width: 20; height: 20 } })")) << harness.error().toStdString();
  ASSERT_NE(scale("moving"), 1);
  harness.find("moving")->setProperty("animate", false);
  EXPECT_DOUBLE_EQ(scale("moving"), 1);
  QTest::qWait(50);
  EXPECT_DOUBLE_EQ(scale("moving"), 1);
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

TEST(ReactionBurst, ParticlesStayInTheirRangesAndTheBurstEnds) {
  orlind::testing::QmlHarness harness;
  designThemeFor(*harness.window()->engine());
  harness.window()->resize(300, 300);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Controls
Item {
    property bool ended: false
    ReactionBurst { objectName: "burst"; anchors.fill: parent; onDone: parent.ended = true }
})")) << harness.error().toStdString();
  QQuickItem* burst = harness.find("burst");
  ASSERT_NE(burst, nullptr);
  const QVariantList particles = burst->property("particles").toList();
  ASSERT_EQ(particles.size(), 14);
  for (const QVariant& v : particles) {
    const QVariantMap p = v.toMap();
    const double a = p["angle"].toDouble();
    EXPECT_GE(a, -M_PI / 2 - 0.85 * M_PI);
    EXPECT_LE(a, -M_PI / 2 + 0.85 * M_PI);
    EXPECT_GE(p["distance"].toDouble(), 90);
    EXPECT_LT(p["distance"].toDouble(), 200);
    EXPECT_GE(p["size"].toDouble(), 14);
    EXPECT_LT(p["size"].toDouble(), 28);
    EXPECT_LT(std::abs(p["spin"].toDouble()), 2.4 + 1e-9);
    EXPECT_LT(p["delay"].toDouble(), 0.15);
  }
  // The heart has drawn art: it plays in place of the swelling emoji; a plain emoji has none.
  EXPECT_TRUE(burst->property("hasArt").toBool());
  EXPECT_TRUE(harness.find("reaction-burst-art")->isVisible());
  burst->setProperty("emoji", QString::fromUtf8("\xF0\x9F\x8D\x95"));
  EXPECT_FALSE(burst->property("hasArt").toBool());
  EXPECT_FALSE(harness.find("reaction-burst-art")->isVisible());
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return harness.root()->property("ended").toBool(); }));
  EXPECT_DOUBLE_EQ(burst->property("t").toDouble(), 1);
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

TEST(ReactionBurst, PlaysInTheTopLayerAtThePointOnlyWithMotionAndLeavesWhenDone) {
  orlind::testing::QmlHarness harness;
  designThemeFor(*harness.window()->engine());
  harness.window()->resize(300, 300);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
import Orlind.Controls
Item {
    anchors.fill: parent
    Component { id: burst; ReactionBurst {} }
    Item { id: spot; x: 40; y: 70; width: 10; height: 10 }
    function play(motion) { return Design.showReactionBurst(spot, spot.mapToGlobal(5, 5), "\u{1F355}", motion, burst) }
})")) << harness.error().toStdString();
  QQuickItem* top = harness.window()->contentItem();
  auto bursts = [&] {
    QList<QQuickItem*> out;
    for (QQuickItem* c : top->childItems())
      if (c->objectName() == "reaction-burst") out << c;
    return out;
  };
  QVariant played;
  QMetaObject::invokeMethod(harness.root(), "play", Q_RETURN_ARG(QVariant, played), Q_ARG(QVariant, false));
  EXPECT_FALSE(played.toBool());
  EXPECT_TRUE(bursts().isEmpty());

  QMetaObject::invokeMethod(harness.root(), "play", Q_RETURN_ARG(QVariant, played), Q_ARG(QVariant, true));
  QMetaObject::invokeMethod(harness.root(), "play", Q_RETURN_ARG(QVariant, played), Q_ARG(QVariant, true));
  EXPECT_TRUE(played.toBool());
  ASSERT_EQ(bursts().size(), 2);  // each in its own entry
  QQuickItem* b = bursts().first();
  EXPECT_EQ(b->property("origin").toPointF(), QPointF(45, 75));
  EXPECT_EQ(b->size(), top->size());
  EXPECT_FALSE(b->isEnabled());  // taps go to what lies beneath
  EXPECT_FALSE(b->property("hasArt").toBool());
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return bursts().isEmpty(); }));
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

// A flag flies as a flag: the burst draws it in the colour emoji font (a canvas drew nothing of
// it, as colour emoji have no outlines to fill).
TEST(ReactionBurst, AFlagIsDrawnInColour) {
  loadDesignFonts();  // as the app does at start
  orlind::testing::QmlHarness harness;
  designThemeFor(*harness.window()->engine());
  harness.window()->resize(300, 300);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Controls
Rectangle {
    color: "white"
    ReactionBurst { objectName: "burst"; anchors.fill: parent; emoji: "\u{1F1E9}\u{1F1EA}"; particles: [] }
})")) << harness.error().toStdString();
  QQuickItem* burst = harness.find("burst");
  ASSERT_NE(burst, nullptr);
  ASSERT_FALSE(burst->property("hasArt").toBool());
  // Held where the central emoji is at its largest.
  QObject* animation = nullptr;
  for (QObject* c : burst->children())
    if (c->inherits("QQuickNumberAnimation")) animation = c;
  ASSERT_NE(animation, nullptr);
  animation->setProperty("running", false);
  burst->setProperty("t", 0.3);
  int coloured = 0, inked = 0;
  orlind::testing::QmlHarness::waitFor([&] {
    if (harness.savePng("reaction_burst_flag").isEmpty()) return false;
    const QImage shot = harness.lastImage();
    coloured = inked = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.value() < 200 || c.hsvSaturation() > 60) ++inked;
        if (c.hsvSaturation() > 100 && c.value() > 80) ++coloured;
      }
    }
    return inked > 200;
  });
  EXPECT_GT(inked, 200);
  EXPECT_GT(coloured, inked / 4);
}

}  // namespace
}  // namespace orlind::app
