#pragma once

// Meeting reminders, and the clock behind every meeting decision.

#include <QDateTime>
#include <QObject>
#include <functional>

#include "core/state/provider.h"

namespace orlind::app {

// The "now" of the meeting screens, lists and planners: the system's clock unless
// a test or the demo replaces it.
class MeetingClock : public QObject {
  Q_OBJECT
 public:
  using Now = std::function<QDateTime()>;
  explicit MeetingClock(Now now = {}, QObject* parent = nullptr);
  QDateTime now() const { return _now(); }
  const Now& function() const { return _now; }
  void setNow(Now now);

 private:
  Now _now;
};

extern const Provider<MeetingClock> meetingClockProvider;

}  // namespace orlind::app
