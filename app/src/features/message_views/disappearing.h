#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "shell/property_watch.h"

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

// The steps a person can choose. "After sending" starts at 2 minutes: a value
// of 60 would be stored and read back as one minute after reading.
const std::vector<int>& afterReadingSteps();
const std::vector<int>& afterSendingSteps();

// The timer choice sheet's state: the mode, the step chosen per mode, and a
// current value no longer offered, which survives until a slider moves.
class TimerSheetState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)
  Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
  Q_PROPERTY(int readIndex READ readIndex WRITE setReadIndex NOTIFY readIndexChanged)
  Q_PROPERTY(int sendIndex READ sendIndex WRITE setSendIndex NOTIFY sendIndexChanged)
  Q_PROPERTY(int readCount READ readCount CONSTANT)
  Q_PROPERTY(int sendCount READ sendCount CONSTANT)
  // The value no longer offered, shown while its mode is chosen; 0 when none.
  Q_PROPERTY(int legacy READ shownLegacy NOTIFY legacyChanged)
  Q_PROPERTY(int value READ value NOTIFY valueChanged)
 public:
  explicit TimerSheetState(QObject* parent = nullptr) : QObject(parent) { _watch.look(); }
  int current() const { return _current; }
  // Sets up the sheet for a chat's value.
  void setCurrent(int seconds);
  QString mode() const;
  void setMode(const QString& mode);
  int readIndex() const { return _read; }
  int sendIndex() const { return _send; }
  // Moving a slider drops the value no longer offered.
  void setReadIndex(int i);
  void setSendIndex(int i);
  int readCount() const { return int(afterReadingSteps().size()); }
  int sendCount() const { return int(afterSendingSteps().size()); }
  int shownLegacy() const;
  int value() const;
  Q_INVOKABLE int readStep(int i) const;
  Q_INVOKABLE int sendStep(int i) const;

 signals:
  void currentChanged();
  void modeChanged();
  void readIndexChanged();
  void sendIndexChanged();
  void legacyChanged();
  void valueChanged();

 private:
  int _current = 0;
  TimerMode _mode = TimerMode::Off;
  int _read = 0;
  int _send = 0;
  std::optional<int> _legacy;
  PropertyWatch _watch{this};
};

// The same for QML ("Orlind.Chats" singleton TimerTexts), given the `l10n` object.
class TimerTexts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE QString label(QObject* l10n, double seconds) const;
  Q_INVOKABLE QString shortLabel(QObject* l10n, double seconds) const;
  Q_INVOKABLE QString description(QObject* l10n, double seconds) const;
  // "off", "afterReading", "afterSending".
  Q_INVOKABLE QString mode(double seconds) const;
};

}  // namespace orlind::app
