#include <gtest/gtest.h>

#include "features/message_views/disappearing.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

L10nQml& english() {
  static L10nQml* qml = [] {
    auto* q = new L10nQml;
    q->setCatalogue(lookupCatalogue(L10nLocale(QStringLiteral("en"))).value());
    return q;
  }();
  return *qml;
}

TEST(DisappearingTimers, LabelsTakeTheLargestWholeUnit) {
  const struct {
    qint64 seconds;
    const char* label;
    const char* shortLabel;
    const char* description;
  } cases[] = {
      {0, "Off", "Off", "Off"},
      {-3, "Off", "Off", "Off"},
      {1, "1 second", "1 s", "1 second after reading"},
      {5, "5 seconds", "5 s", "5 seconds after reading"},
      {60, "1 minute", "1 min", "1 minute after reading"},
      {90, "90 seconds", "90 s", "90 seconds"},
      {120, "2 minutes", "2 min", "2 minutes"},
      {3600, "1 hour", "1 h", "1 hour"},
      {86400, "1 day", "1 d", "1 day"},
      {90000, "25 hours", "25 h", "25 hours"},
      {86401, "1 day", "1 d", "1 day"},
      {604800, "1 week", "1 wk", "1 week"},
      {1209600, "2 weeks", "2 wk", "2 weeks"},
      {2592000, "1 month", "1 mo", "1 month"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timerLabel(english(), c.seconds), QString(c.label)) << c.seconds;
    EXPECT_EQ(timerShortLabel(english(), c.seconds), QString(c.shortLabel)) << c.seconds;
    EXPECT_EQ(timerDescription(english(), c.seconds), QString(c.description)) << c.seconds;
  }
}

TEST(DisappearingTimers, ModeFollowsTheValue) {
  EXPECT_EQ(timerModeOf(0), TimerMode::Off);
  EXPECT_EQ(timerModeOf(1), TimerMode::AfterReading);
  EXPECT_EQ(timerModeOf(60), TimerMode::AfterReading);
  EXPECT_EQ(timerModeOf(61), TimerMode::AfterSending);
  EXPECT_EQ(splitTimer(129600), (TimerSplit{TimerUnit::Hours, 36}));
  EXPECT_EQ(splitTimer(3 * 86400 + 43200 + 1), (TimerSplit{TimerUnit::Days, 4}));  // rounded
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

TEST(DisappearingTimers, TheSheetKeepsAValueNoLongerOfferedUntilASliderMoves) {
  TimerSheetState sheet;
  sheet.setCurrent(7);
  EXPECT_EQ(sheet.mode(), "afterReading");
  EXPECT_EQ(sheet.readStep(sheet.readIndex()), 5);
  EXPECT_EQ(sheet.shownLegacy(), 7);
  EXPECT_EQ(sheet.value(), 7);
  sheet.setMode("afterSending");
  EXPECT_EQ(sheet.shownLegacy(), 0);  // not of this mode
  EXPECT_EQ(sheet.value(), 120);
  sheet.setMode("afterReading");
  EXPECT_EQ(sheet.value(), 7);  // back again
  sheet.setReadIndex(1);
  EXPECT_EQ(sheet.shownLegacy(), 0);
  EXPECT_EQ(sheet.value(), 10);

  sheet.setCurrent(7200);
  EXPECT_EQ(sheet.mode(), "afterSending");
  EXPECT_EQ(sheet.sendStep(sheet.sendIndex()), 7200);
  EXPECT_EQ(sheet.shownLegacy(), 0);
  sheet.setMode("afterReading");
  EXPECT_EQ(sheet.value(), 5);
  sheet.setMode("off");
  EXPECT_EQ(sheet.value(), 0);
}

TEST(DisappearingTimers, EveryAfterSendingStepIsStoredAsAfterSending) {
  for (int s : afterSendingSteps()) EXPECT_EQ(timerModeOf(s), TimerMode::AfterSending) << s;
  for (int s : afterReadingSteps()) EXPECT_EQ(timerModeOf(s), TimerMode::AfterReading) << s;
  EXPECT_EQ(afterSendingSteps().size(), 20u);
}

}  // namespace
}  // namespace orlind::app
