/*
 * Turns a timer given in seconds into a mode, a unit with a count and localized text, and keeps
 * the state of the sheet where a timer is chosen. The label functions split the seconds into unit
 * and count, then format the count with the text key of that unit. The sheet is loaded by
 * setCurrent, changed by its mode and index setters, and read back through value, which takes a
 * step from the current mode's list unless a value outside both lists is still held. Changes are
 * signalled only after the fields of a setter are written, so readers see one consistent state.
 */
#include "features/message_views/disappearing.h"

#include <algorithm>
#include <cmath>

#include "data/messaging/message_models.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {
namespace {

constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;
constexpr qint64 kWeek = 604800;
// A month is a flat 30 days: 2592000 is 1 month, while 31 days, 2678400, stays 31 days.
constexpr qint64 kMonth = 2592000;

const char* longKey(TimerUnit u) {
  switch (u) {
    case TimerUnit::Seconds: return "timerSeconds";
    case TimerUnit::Minutes: return "timerMinutes";
    case TimerUnit::Hours: return "timerHours";
    case TimerUnit::Days: return "timerDays";
    case TimerUnit::Weeks: return "timerWeeks";
    case TimerUnit::Months: return "timerMonths";
  }
  return "timerSeconds";
}

const char* shortKey(TimerUnit u) {
  switch (u) {
    case TimerUnit::Seconds: return "timerShortSeconds";
    case TimerUnit::Minutes: return "timerShortMinutes";
    case TimerUnit::Hours: return "timerShortHours";
    case TimerUnit::Days: return "timerShortDays";
    case TimerUnit::Weeks: return "timerShortWeeks";
    case TimerUnit::Months: return "timerShortMonths";
  }
  return "timerShortSeconds";
}

// Gives null for a null object or one of another type; the TimerTexts methods then return an empty
// string.
const L10nQml* asL10n(QObject* o) { return qobject_cast<const L10nQml*>(o); }

}  // namespace

TimerMode timerModeOf(qint64 seconds) {
  if (seconds < 1) return TimerMode::Off;
  return seconds <= 60 ? TimerMode::AfterReading : TimerMode::AfterSending;
}

TimerSplit splitTimer(qint64 s) {
  // The order from large to small matters, since 604800 is also a whole number of days, hours and
  // minutes. The lower bound in each test keeps 0 out, because 0 leaves no remainder for any unit;
  // it ends as 0 seconds.
  if (s >= kMonth && s % kMonth == 0) return {TimerUnit::Months, s / kMonth};
  if (s >= kWeek && s % kWeek == 0) return {TimerUnit::Weeks, s / kWeek};
  if (s >= kDay && s % kDay == 0) return {TimerUnit::Days, s / kDay};
  if (s >= kHour && s % kHour == 0) return {TimerUnit::Hours, s / kHour};
  if (s >= kMinute && s % kMinute == 0) return {TimerUnit::Minutes, s / kMinute};
  // Only values that are not whole minutes, or are below 60, get here. Under a day they stay exact
  // in seconds; above, they are rounded: 100000 is about 1.16 days and becomes 1 day.
  if (s < kDay) return {TimerUnit::Seconds, s};
  return {TimerUnit::Days, static_cast<qint64>(std::llround(double(s) / double(kDay)))};
}

QString timerLabel(const L10nQml& l10n, qint64 seconds) {
  // Off is handled before the split, which would give 0 seconds instead.
  if (seconds < 1) return l10n.value("timerOff").toString();
  const TimerSplit t = splitTimer(seconds);
  return l10n.format(longKey(t.unit), {t.count});
}

QString timerShortLabel(const L10nQml& l10n, qint64 seconds) {
  if (seconds < 1) return l10n.value("timerOff").toString();
  const TimerSplit t = splitTimer(seconds);
  return l10n.format(shortKey(t.unit), {t.count});
}

QString timerDescription(const L10nQml& l10n, qint64 seconds) {
  const QString label = timerLabel(l10n, seconds);
  if (timerModeOf(seconds) != TimerMode::AfterReading) return label;
  return l10n.format("timerAfterReading", {label});
}

const std::vector<int>& afterReadingSteps() { return timerStepsAfterReading(); }

const std::vector<int>& afterSendingSteps() {
  // Built on the first call and kept for the whole process, so the returned reference stays valid
  // and the filter runs once.
  static const std::vector<int> steps = [] {
    std::vector<int> out;
    for (int s : timerStepsAfterSending()) {
      if (timerModeOf(s) == TimerMode::AfterSending) out.push_back(s);
    }
    return out;
  }();
  return steps;
}

void TimerSheetState::setCurrent(int seconds) {
  _current = seconds;
  _mode = timerModeOf(seconds);
  // The mode not in use gets index 0, so nothing of the previous value's position stays behind.
  _read = _mode == TimerMode::AfterReading ? nearestTimerStep(afterReadingSteps(), seconds) : 0;
  _send = _mode == TimerMode::AfterSending ? nearestTimerStep(afterSendingSteps(), seconds) : 0;
  const auto& r = afterReadingSteps();
  const auto& s = afterSendingSteps();
  // Only an exact match counts as offered. The index above can point merely to a near step, so the
  // exact seconds are kept apart in _legacy until an index is set.
  const bool offered = std::find(r.begin(), r.end(), seconds) != r.end() ||
                       std::find(s.begin(), s.end(), seconds) != s.end();
  _legacy = seconds > 0 && !offered ? std::optional<int>(seconds) : std::nullopt;
  _watch.signalChanges();
}

QString TimerSheetState::mode() const {
  switch (_mode) {
    case TimerMode::Off: return "off";
    case TimerMode::AfterReading: return "afterReading";
    case TimerMode::AfterSending: return "afterSending";
  }
  return "off";
}

void TimerSheetState::setMode(const QString& mode) {
  const TimerMode m = mode == "afterReading"   ? TimerMode::AfterReading
                      : mode == "afterSending" ? TimerMode::AfterSending
                                               : TimerMode::Off;
  // The indexes and _legacy are left alone, so going to another mode and back brings the earlier
  // choice up again. Any unknown string has become Off by now.
  if (m == _mode) return;
  _mode = m;
  _watch.signalChanges();
}

void TimerSheetState::setReadIndex(int i) {
  // The clamp needs at least one step in the list, or its upper bound would be below 0.
  _read = std::clamp(i, 0, readCount() - 1);
  // Dropped even when the index stays the same: setting the slider to the step it already shows
  // replaces the held value with that step.
  _legacy.reset();
  _watch.signalChanges();
}

void TimerSheetState::setSendIndex(int i) {
  _send = std::clamp(i, 0, sendCount() - 1);
  _legacy.reset();
  _watch.signalChanges();
}

int TimerSheetState::shownLegacy() const {
  // 0 can stand for none because _legacy holds only values above 0. With 45 held and the mode on
  // after sending, this gives 0, and 45 again once the mode returns to after reading.
  return _legacy && timerModeOf(*_legacy) == _mode && _mode != TimerMode::Off ? *_legacy : 0;
}

int TimerSheetState::value() const {
  switch (_mode) {
    case TimerMode::Off: return 0;
    case TimerMode::AfterReading: return shownLegacy() ? shownLegacy() : afterReadingSteps()[size_t(_read)];
    case TimerMode::AfterSending: return shownLegacy() ? shownLegacy() : afterSendingSteps()[size_t(_send)];
  }
  return 0;
}

int TimerSheetState::readStep(int i) const {
  return afterReadingSteps()[size_t(std::clamp(i, 0, readCount() - 1))];
}

int TimerSheetState::sendStep(int i) const {
  return afterSendingSteps()[size_t(std::clamp(i, 0, sendCount() - 1))];
}

QString TimerTexts::label(QObject* l10n, double seconds) const {
  const L10nQml* l = asL10n(l10n);
  // The seconds come from QML as a double, and the cast drops the fraction: 60.9 counts as 60.
  return l ? timerLabel(*l, qint64(seconds)) : QString();
}

QString TimerTexts::shortLabel(QObject* l10n, double seconds) const {
  const L10nQml* l = asL10n(l10n);
  return l ? timerShortLabel(*l, qint64(seconds)) : QString();
}

QString TimerTexts::description(QObject* l10n, double seconds) const {
  const L10nQml* l = asL10n(l10n);
  return l ? timerDescription(*l, qint64(seconds)) : QString();
}

QString TimerTexts::mode(double seconds) const {
  switch (timerModeOf(qint64(seconds))) {
    case TimerMode::Off: return "off";
    case TimerMode::AfterReading: return "afterReading";
    case TimerMode::AfterSending: return "afterSending";
  }
  return "off";
}

}  // namespace orlind::app
