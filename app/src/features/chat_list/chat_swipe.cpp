/*
 * Turns finger movement into a row's slide and, at release, into open, close or archive. A
 * positive slide uncovers the buttons, a negative one heads for the archive.
 */
#include "features/chat_list/chat_swipe.h"

#include <algorithm>

namespace orlind::app {

namespace swipe {

double drag(double slide, double d, bool startedOpen, double width) {
  if (width <= 0) width = kFallbackWidth;
  // Past the open width a further pull counts for less: at slide 160, a movement of 10 adds 3 and
  // gives 163. Movement back is not damped.
  if (slide >= kOpenWidth && d > 0) d *= kResistance;
  const double lower = startedOpen ? 0 : -width;
  return std::clamp(slide + d, lower, kMaxReveal);
}

// With width 400, a slide of 80 at speed 0 opens, since it is past one button; -161 archives by
// distance (0.4 * 400 = 160), and -50 archives only when flung faster than -700.
Release release(double slide, double speed, double width) {
  if (width <= 0) width = kFallbackWidth;
  if (slide >= 0) {
    if (speed > kOpenSpeed || (speed > kCloseSpeed && slide > kButtonWidth)) return Release::Open;
    return Release::Close;
  }
  if (-slide > kArchiveShare * width || speed < kArchiveSpeed) return Release::Archive;
  return Release::Close;
}

}  // namespace swipe

void SwipeRules::setOpenRow(QObject* row) {
  if (_open == row) return;
  _open = row;
  emit openRowChanged();
}

QString SwipeRules::release(double slide, double speed, double width) const {
  switch (swipe::release(slide, speed, width)) {
    case swipe::Release::Open:
      return "open";
    case swipe::Release::Archive:
      return "archive";
    case swipe::Release::Close:
      break;
  }
  return "close";
}

}  // namespace orlind::app
