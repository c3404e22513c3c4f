#pragma once

// The date and time texts of a meeting card and the plain text sent with every card
// for clients that cannot show it. All pure; `locale` is a catalogue's locale name.

#include <QDateTime>
#include <QString>
#include <utility>

#include "data/messaging/meeting_card.h"

namespace orlind::app {

class L10n;

// `at`'s wall-clock fields through the locale's pattern for an ICU date skeleton ("Hm",
// "MMMd"), read in `at`'s own representation (a UTC value prints its UTC fields).
QString meetingSkeletonText(const QDateTime& at, const QString& locale, const char* skeleton);
// The weekday, month name, day and year of `at`, then its 24-hour time, in the
// locale's order, read in `at`'s own representation (no zone conversion).
QString meetingWhen(const QDateTime& at, const QString& locale);
// The start on the device's clock.
QString meetingLocalWhen(const MeetingCard& card, const QString& locale);
// The start and end on the device's clock, "14:00–15:30".
QString meetingLocalSpan(const MeetingCard& card, const QString& locale);
// The device's offset at the start differs from the organizer's.
bool meetingZoneDiffers(const MeetingCard& card);
// The organizer's date-time text and zone label.
std::pair<QString, QString> meetingOrganizerWhen(const MeetingCard& card, const QString& locale);
// The plain text sent with the card, in the catalogue's language, on the organizer's clock.
QString meetingFallbackText(const L10n& l10n, const MeetingCard& card);

}  // namespace orlind::app
