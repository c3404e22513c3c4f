#include "shell/caret_rest.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStyleHints>

#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// A composer-like field with the focus: its caret blinks for ten seconds after the person's
// last key or click, then stays lit; a key or a click brings the blink back, and the
// platform's blink is left as it was when the rest goes.
TEST(CaretRestTest, TheCaretStopsBlinkingTenSecondsAfterTheLastKeyOrClick) {
  QmlHarness harness;
  ASSERT_TRUE(harness.loadText(
      "import QtQuick\nRectangle { width: 300; height: 80\n"
      "  TextEdit { objectName: \"field\"; width: 280; height: 40; focus: true } }"))
      << harness.error().toStdString();
  QStyleHints& hints = *QGuiApplication::styleHints();
  const int blink = hints.cursorFlashTime();
  ASSERT_GT(blink, 0) << "the platform's caret blinks";
  auto clock = std::make_shared<ManualSimulationClock>();
  {
    CaretRest rest(clock);
    clock->advance(CaretRest::kRestMs - 1);
    EXPECT_EQ(hints.cursorFlashTime(), blink);
    clock->advance(1);
    EXPECT_EQ(hints.cursorFlashTime(), 0) << "lit, not blinking";

    harness.typeText("a");
    EXPECT_EQ(harness.find("field")->property("text").toString(), "a");
    EXPECT_EQ(hints.cursorFlashTime(), blink);
    clock->advance(CaretRest::kRestMs / 2);
    harness.pressKey(Qt::Key_Left);
    clock->advance(CaretRest::kRestMs - 1);
    EXPECT_EQ(hints.cursorFlashTime(), blink) << "the rest counts from the last key";
    clock->advance(1);
    EXPECT_EQ(hints.cursorFlashTime(), 0);

    harness.click(harness.find("field"));
    EXPECT_EQ(hints.cursorFlashTime(), blink);
    clock->advance(CaretRest::kRestMs);
    EXPECT_EQ(hints.cursorFlashTime(), 0);
  }
  EXPECT_EQ(hints.cursorFlashTime(), blink);
}

}  // namespace
}  // namespace orlind::app
