#pragma once

// The ways a person moves a time list, for the screen tests of both time pickers (the
// conference's wheels and the chat meeting's lists): a notch of a mouse wheel either way,
// two notches in one event as a quick spin sends them, a touchpad's glide of 15-degree steps
// that adds up to one notch, and an arrow key once a row was clicked. Each is sent to the
// window as the platform hands it over, and the list is read after every event: it may move
// no further than the whole notches sent so far.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointingDevice>
#include <QQuickItem>
#include <QTest>
#include <QWheelEvent>
#include <cstdlib>
#include <functional>
#include <vector>

#include "harness/qt_harness.h"

namespace orlind::app::test {

struct TimeListTurn {
  const char* what;
  std::vector<int> angles;  // angleDelta().y() of each wheel event: 120 is one notch, up
  bool touchpad = false;    // pixel deltas and scroll phases, as a touchpad sends them
  Qt::Key key = Qt::Key_unknown;
  int rows = 0;  // how far the chosen row moves: down the list (later times) is positive
};

inline std::vector<TimeListTurn> timeListTurns() {
  const std::vector<int> glideDown(8, -15), glideUp(8, 15);
  return {
      {"a notch down", {-120}, false, Qt::Key_unknown, 1},
      {"a notch up", {120}, false, Qt::Key_unknown, -1},
      {"two notches in one event", {-240}, false, Qt::Key_unknown, 2},
      {"a touchpad glide of one notch down", glideDown, true, Qt::Key_unknown, 1},
      {"a touchpad glide of one notch up", glideUp, true, Qt::Key_unknown, -1},
      {"the down arrow", {}, false, Qt::Key_Down, 1},
      {"the up arrow", {}, false, Qt::Key_Up, -1},
  };
}

// Runs the turns in order over `list`; `row` reads the chosen row's index and `clickChosen`
// clicks the chosen row (before the arrow keys, which act on the list clicked).
inline void checkTimeListTurns(orlind::testing::QmlHarness& harness, QQuickItem* list,
                               const std::function<int()>& row,
                               const std::function<void()>& clickChosen) {
  ASSERT_TRUE(list);
  // The rows' own view. The list stands still once neither it (the page laying out) nor its rows
  // (a scroll, a snap, the glide to a row just chosen) have moved for a few rounds of events:
  // whatever the view picks as it comes to rest counts too, and a click lands on what is shown.
  QQuickItem* view = nullptr;
  for (QQuickItem* c : list->childItems())
    if (!view && c->inherits("QQuickFlickable")) view = c;
  ASSERT_TRUE(view);
  const auto still = [&] {
    QPointF last(-1e9, -1e9);
    int same = 0;
    return orlind::testing::QmlHarness::waitFor([&] {
      const QPointF now(list->mapToScene(QPointF(0, 0)).y(), view->property("contentY").toReal());
      same = now == last && !view->property("moving").toBool() ? same + 1 : 0;
      last = now;
      return same >= 3;
    });
  };
  ASSERT_TRUE(still());
  static QPointingDevice* const touchpad = QTest::createTouchDevice(
      QInputDevice::DeviceType::TouchPad, QInputDevice::Capability::Position |
                                              QInputDevice::Capability::Scroll |
                                              QInputDevice::Capability::PixelScroll);
  QQuickWindow* window = harness.window();
  for (const TimeListTurn& turn : timeListTurns()) {
    SCOPED_TRACE(turn.what);
    const QPoint at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
    const int before = row();
    if (turn.key != Qt::Key_unknown) {
      clickChosen();
      ASSERT_TRUE(still());
      ASSERT_EQ(row(), before) << "a click on the chosen row keeps it";
      harness.pressKey(turn.key);
    }
    int sent = 0;
    for (size_t i = 0; i < turn.angles.size(); ++i) {
      const Qt::ScrollPhase phase = !turn.touchpad ? Qt::NoScrollPhase
                                    : i == 0       ? Qt::ScrollBegin
                                                   : Qt::ScrollUpdate;
      const QPoint pixels = turn.touchpad ? QPoint(0, turn.angles[i] / 3 * 2) : QPoint();
      QWheelEvent e(at, window->mapToGlobal(at), pixels, QPoint(0, turn.angles[i]), Qt::NoButton,
                    Qt::NoModifier, phase, false, Qt::MouseEventNotSynthesized,
                    turn.touchpad ? touchpad : QPointingDevice::primaryPointingDevice());
      QGuiApplication::sendEvent(window, &e);
      sent += turn.angles[i];
      ASSERT_TRUE(still());
      // Whole notches so far, down the list positive.
      const int notches = -sent / 120;
      const int moved = row() - before;
      EXPECT_LE(std::abs(moved), std::abs(notches))
          << "after " << (i + 1) << " events the list moved " << moved << " rows";
    }
    if (turn.touchpad && !turn.angles.empty()) {
      QWheelEvent end(at, window->mapToGlobal(at), QPoint(), QPoint(), Qt::NoButton, Qt::NoModifier,
                      Qt::ScrollEnd, false, Qt::MouseEventNotSynthesized, touchpad);
      QGuiApplication::sendEvent(window, &end);
    }
    ASSERT_TRUE(still());
    EXPECT_EQ(row() - before, turn.rows);
  }
}

}  // namespace orlind::app::test
