#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>
#include <QQuickWindow>

#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "design/vanish.h"
#include "harness/image_checks.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

TEST(Vanish, MotesCoverTheViewInCells) {
  struct Case {
    double w, h;
    int cell, count;
  };
  for (const auto& c : {Case{300, 100, 5, 1200}, Case{40, 20, 4, 50}, Case{3, 3, 4, 1}, Case{1000, 600, 20, 1500}}) {
    VanishRandom rnd(7);
    EXPECT_EQ(vanishCellSide(c.w, c.h), c.cell) << c.w << "x" << c.h;
    const auto motes = makeVanishMotes(c.w, c.h, 2.0, rnd);
    EXPECT_EQ(static_cast<int>(motes.size()), c.count) << c.w << "x" << c.h;
    // Cells are cut in image pixels and centred in logical ones.
    EXPECT_EQ(motes.front().source, QRectF(0, 0, 2.0 * c.cell, 2.0 * c.cell));
    EXPECT_EQ(motes.front().center, QPointF(c.cell / 2.0, c.cell / 2.0));
  }
  VanishRandom none(1);
  EXPECT_TRUE(makeVanishMotes(0, 20, 1, none).empty());
}

TEST(Vanish, EveryMoteAndSparkIsWithinItsRangesAndGoneAtTheEnd) {
  VanishRandom rnd(42);
  const QRectF rect(50, 80, 300, 100);
  const auto motes = makeVanishMotes(rect.width(), rect.height(), 1.0, rnd);
  const int n = 60;
  for (size_t k = 0; k < motes.size(); ++k) {
    const VanishMote& m = motes[k];
    const int column = static_cast<int>(k % n);
    // The crumbling sweeps from left to right.
    EXPECT_GE(m.delay, 0.45 * column / n);
    EXPECT_LT(m.delay, 0.45 * column / n + 0.15);
    EXPECT_GE(m.drift.x(), 40); EXPECT_LT(m.drift.x(), 130);
    EXPECT_LE(m.drift.y(), -30); EXPECT_GT(m.drift.y(), -110);
    EXPECT_GE(m.wobbleRate, 4); EXPECT_LT(m.wobbleRate, 10);
    EXPECT_GE(m.wobble, 3); EXPECT_LT(m.wobble, 10);
    EXPECT_LE(std::abs(m.spin), 2.5);
    const MoteFrame start = moteFrame(m, 0, rect, 1.0);
    EXPECT_EQ(start.alpha, 255);
    EXPECT_DOUBLE_EQ(start.scale, 1.0);
    EXPECT_EQ(start.center, rect.topLeft() + m.center);
    const MoteFrame end = moteFrame(m, 1, rect, 1.0);
    EXPECT_EQ(end.alpha, 0);
    EXPECT_NEAR(end.scale, 0.2, 1e-9);
  }
  // A mote of the last column has not moved before 0.45 (n - 1) / n of the run.
  const VanishMote& last = motes[n - 1];
  EXPECT_EQ(moteFrame(last, 0.45 * (n - 1) / n, rect, 1.0).alpha, 255);

  for (int run = 0; run < 20; ++run) {
    const auto sparks = makeVanishSparks(rect.width(), rect.height(), rnd);
    EXPECT_GE(sparks.size(), 3u);
    EXPECT_LE(sparks.size(), 6u);
    for (const auto& s : sparks) {
      EXPECT_TRUE(vanishSparkAssets().contains(s.asset));
      EXPECT_GE(s.at.x(), 0.2 * rect.width());
      EXPECT_GE(s.size, 10); EXPECT_LT(s.size, 20);
      EXPECT_DOUBLE_EQ(sparkFrame(s, 1, rect).opacity, 0);
      EXPECT_DOUBLE_EQ(sparkFrame(s, 0, rect).opacity, 0);
      EXPECT_GT(sparkFrame(s, s.delay + 0.2, rect).opacity, 0.99);
    }
  }
}

// A conversation-like window: two bubbles in boundaries, one in a covered page,
// one below the window's edge, one not laid out.
constexpr auto kScene = R"(
import QtQuick
import Orlind.Design
import Orlind.Controls
Rectangle {
    width: 400; height: 300
    color: Theme.scheme.surface
    VanishBoundary {
        objectName: "shown"
        x: 40; y: 60; width: 300; height: 100
        Rectangle { anchors.fill: parent; radius: 16; color: Theme.scheme.primaryContainer
            Text { anchors.centerIn: parent; text: "A message that goes"; color: Theme.scheme.onPrimaryContainer }
        }
    }
    Item {
        visible: false
        VanishBoundary { objectName: "covered"; width: 100; height: 40; Rectangle { anchors.fill: parent } }
    }
    VanishBoundary {
        objectName: "outside"; y: 320; width: 100; height: 40
        Rectangle { anchors.fill: parent; color: "red" }
    }
    VanishBoundary { objectName: "empty"; width: 0; height: 0 }
    VanishBoundary {
        objectName: "partly"; x: 350; y: 250; width: 100; height: 100
        Rectangle { anchors.fill: parent; color: "blue" }
    }
    VanishBoundary {
        objectName: "uneven"; x: 150; y: 200; width: 103; height: 37
        Rectangle { anchors.fill: parent; color: "orange" }
    }
    VanishFade {
        objectName: "fade"
        x: 40; y: 200; width: 100; height: 40
        Rectangle { anchors.fill: parent; color: "green" }
    }
})";

VanishDust* dustIn(QQuickWindow* w) {
  for (QQuickItem* c : w->contentItem()->childItems()) {
    if (auto* d = qobject_cast<VanishDust*>(c)) return d;
  }
  return nullptr;
}

TEST(Vanish, PlaysOnlyForAViewOnScreenAndEndsByItself) {
  QmlHarness harness;
  OrlindTheme* theme = designThemeFor(*harness.window()->engine());
  harness.window()->resize(400, 300);
  ASSERT_TRUE(harness.loadText(kScene)) << harness.error().toStdString();
  for (const char* name : {"covered", "outside", "empty"}) {
    EXPECT_FALSE(playVanish(harness.find(name))) << name;
  }
  EXPECT_FALSE(playVanish(nullptr));
  EXPECT_EQ(dustIn(harness.window()), nullptr);

  ASSERT_TRUE(playVanish(harness.find("partly")));  // a view partly out of the window still crumbles
  VanishDust* partly = dustIn(harness.window());
  ASSERT_NE(partly, nullptr);
  EXPECT_GT(partly->moteCount(), 0);
  QPointer<VanishDust> gone(partly);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return gone.isNull(); }));  // it removes itself when its run ends

  // A view whose sides are no whole number of cells: the last cells reach past the
  // picture and draw only what there is.
  ASSERT_TRUE(playVanish(harness.find("uneven")));
  VanishDust* uneven = dustIn(harness.window());
  ASSERT_NE(uneven, nullptr);
  EXPECT_EQ(uneven->moteCount(), 26 * 10);
  uneven->hold();
  uneven->setProgress(0.5);
  EXPECT_FALSE(harness.window()->grabWindow().isNull());
  delete uneven;

  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    QQuickItem* shown = harness.find("shown");
    const QImage before = harness.window()->grabWindow();
    const auto message = orlind::testing::dominantColour(before, orlind::testing::imageRectOf(before, shown));
    ASSERT_TRUE(playVanish(shown));
    VanishDust* dust = dustIn(harness.window());
    ASSERT_NE(dust, nullptr);
    EXPECT_EQ(dust->objectName(), "vanish-dust");
    EXPECT_EQ(dust->moteCount(), 1200);
    EXPECT_FALSE(dust->isEnabled());  // taps go through
    // The caller removes the message; the dust plays where it stood, at first
    // putting the message together again mote by mote.
    shown->setVisible(false);
    dust->hold();
    dust->setProgress(0.0);
    const QImage start = harness.window()->grabWindow();
    const auto motes = orlind::testing::dominantColour(start, orlind::testing::imageRectOf(start, shown));
    EXPECT_EQ(QColor(motes.colour), QColor(message.colour));
    EXPECT_NEAR(motes.share, message.share, 0.03);
    dust->setProgress(0.35);
    EXPECT_TRUE(harness.saveCheckedPng(dark ? "vanish-dust-dark" : "vanish-dust-light", {"vanish-dust"}));
    dust->setProgress(1.0);
    const QImage end = harness.window()->grabWindow();
    // Nothing of the message is left at the end.
    const auto left = orlind::testing::dominantColour(end, orlind::testing::imageRectOf(end, shown));
    EXPECT_GT(left.share, 0.99);
    delete dust;
    shown->setVisible(true);
  }

  // The fade stands in when the dust cannot play.
  QQuickItem* fade = harness.find("fade");
  ASSERT_NE(fade, nullptr);
  QSignalSpy finished(fade, SIGNAL(finished()));
  fade->setProperty("running", true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished.count() == 1; }));
  EXPECT_EQ(fade->opacity(), 0.0);
  EXPECT_NEAR(fade->scale(), 0.85, 1e-9);
  // Stopped (its row reused for another message): whole again, and it can fade once more.
  fade->setProperty("running", false);
  EXPECT_EQ(fade->opacity(), 1.0);
  EXPECT_EQ(fade->scale(), 1.0);
  fade->setProperty("running", true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished.count() == 2; }));
  EXPECT_EQ(fade->opacity(), 0.0);
}

}  // namespace
}  // namespace orlind::app
