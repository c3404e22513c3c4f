#include "features/meetings/meeting_reminders.h"

namespace orlind::app {

namespace {
QDateTime systemNow() {
  return QDateTime::currentDateTime();
}
}  // namespace

MeetingClock::MeetingClock(Now now, QObject* parent)
    : QObject(parent), _now(now ? std::move(now) : Now(systemNow)) {}

void MeetingClock::setNow(Now now) {
  _now = now ? std::move(now) : Now(systemNow);
}

const Provider<MeetingClock> meetingClockProvider{
    "meetingClockProvider", [](ProviderScope&) { return std::make_unique<MeetingClock>(); }};

}  // namespace orlind::app
