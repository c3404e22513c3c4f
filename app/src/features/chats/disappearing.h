#pragma once

#include <QObject>
#include <QString>

namespace orlind::app {

class L10nQml;

// A chat's disappearing-message timer is one number of seconds: 0 is off,
// 1 to 60 counts from reading, above 60 from sending (as the core reads it).
enum class TimerMode { Off, AfterReading, AfterSending };
enum class TimerUnit { Seconds, Minutes, Hours, Days, Weeks, Months };

struct TimerSplit {
  TimerUnit unit = TimerUnit::Seconds;
  qint64 count = 0;
  bool operator==(const TimerSplit&) const = default;
};

TimerMode timerModeOf(qint64 seconds);
// The largest unit the value is a whole number of; below a day, else whole
// days rounded: 604800 is 1 week, 90 is 90 seconds, 90000 is 25 hours.
TimerSplit splitTimer(qint64 seconds);

// "5 seconds", "1 week", "Off".
QString timerLabel(const L10nQml& l10n, qint64 seconds);
// "5 s", "1 wk", "Off".
QString timerShortLabel(const L10nQml& l10n, qint64 seconds);
// The label, with "after reading" for 1 to 60.
QString timerDescription(const L10nQml& l10n, qint64 seconds);

// The same for QML ("Orlind.Chats" singleton TimerTexts), given the `l10n` object.
class TimerTexts : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString label(QObject* l10n, double seconds) const;
  Q_INVOKABLE QString shortLabel(QObject* l10n, double seconds) const;
  Q_INVOKABLE QString description(QObject* l10n, double seconds) const;
  // "off", "afterReading", "afterSending".
  Q_INVOKABLE QString mode(double seconds) const;
};

}  // namespace orlind::app
