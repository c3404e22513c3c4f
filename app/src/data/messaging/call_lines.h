#pragma once

// How a stored call reads wherever it shows: the title, icon and one-line text of a call
// line, and call durations. Beside the records, below the features: the notifications read
// them as well as the chat list and the call screens.

#include <QLocale>
#include <QString>
#include <QVariantMap>

#include "data/messaging/message_models.h"

namespace orlind::app::calls {

// The catalogue key of a call line's title, by outcome and direction.
QString callLineTitleKey(const CallRecord& r);
// An incoming call that was missed or canceled.
bool callLineMissed(const CallRecord& r);
// m:ss below an hour, else h:mm:ss.
QString formatCallDuration(int seconds);
// The icon name of a call line: "call_missed", "call_made", "call_received",
// "phone_forwarded" or "phone_disabled".
QString callLineIcon(const CallRecord& r);
// What follows the title in a line: an answered call's duration, else the call's local time
// of day in 24 hours.
QString callLineDetail(const CallRecord& r, const QLocale& locale);
// A call line for the screens: titleKey, detail, icon and missed.
QVariantMap callLineMap(const CallRecord& r, const QLocale& locale);

}  // namespace orlind::app::calls
