#pragma once

// How a stored call reads wherever it shows: the title, icon and one-line text of a call
// line, and call durations. Beside the records, below the features: the notifications read
// them as well as the chat list and the call screens.

#include <QLocale>
#include <QString>
#include <QVariantMap>

#include "data/messaging/message_models.h"

namespace orlind::app::calls {

// A group's call that one took part in was joined, not rung in or out: its line reads as the
// group's call, with no direction (the organiser's own join is no incoming call). `group` is
// whether the call's chat is a group.
bool callLineJoinedGroup(const CallRecord& r, bool group);
// The catalogue key of a call line's title, by outcome and direction.
QString callLineTitleKey(const CallRecord& r, bool group = false);
// An incoming call that was missed or canceled.
bool callLineMissed(const CallRecord& r);
// m:ss below an hour, else h:mm:ss.
QString formatCallDuration(int seconds);
// The icon name of a call line: "call_missed", "call_made", "call_received", "phone" (a group's
// call joined), "phone_forwarded" or "phone_disabled".
QString callLineIcon(const CallRecord& r, bool group = false);
// What follows the title in a line: an answered call's duration, else the call's local time
// of day in 24 hours.
QString callLineDetail(const CallRecord& r, const QLocale& locale);
// A call line for the screens: titleKey, detail, icon and missed.
QVariantMap callLineMap(const CallRecord& r, const QLocale& locale, bool group = false);

}  // namespace orlind::app::calls
