/*
 * Turns a meeting card's times into text in a given locale and joins them into the plain message
 * that goes with the card. The other time texts rest on meetingSkeletonText(), which prints a time
 * by its own offset; callers pick the clock beforehand, by converting to local time or by passing
 * the organizer's wall clock.
 */
#include "features/meetings/meeting_text.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QStringList>
#include <memory>

#include "l10n_catalogue.h"

namespace orlind::app {

// `at`'s wall-clock fields through the locale's pattern for `skeleton`. The formatter
// runs in GMT on the instant shifted by `at`'s offset, so a UTC value prints its UTC
// fields and a local one its local fields, whatever the process's zone.
QString meetingSkeletonText(const QDateTime& at, const QString& locale, const char* skeleton) {
  if (!at.isValid()) return {};
  const icu::Locale icuLocale(locale.toUtf8().constData());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateFormat> fmt(icu::DateFormat::createInstanceForSkeleton(
      icu::UnicodeString::fromUTF8(skeleton), icuLocale, status));
  // The offset is in seconds, the instant in milliseconds. 14:00 at UTC+2 is the instant 12:00
  // UTC; adding 7200 * 1000 ms gives an instant that reads 14:00 in GMT.
  const qint64 wall = at.toMSecsSinceEpoch() + qint64(at.offsetFromUtc()) * 1000;
  // Without a usable formatter the same shifted instant is printed in a fixed pattern, whatever
  // the locale and skeleton.
  if (!fmt || U_FAILURE(status)) {
    return QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  }
  // The formatter takes ownership of the zone. Left on its default zone, it would add a second
  // offset to the shifted instant.
  fmt->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8("GMT")));
  icu::UnicodeString out;
  fmt->format(UDate(wall), out);
  std::string utf8;
  out.toUTF8String(utf8);
  return QString::fromStdString(utf8);
}

QString meetingWhen(const QDateTime& at, const QString& locale) {
  return meetingSkeletonText(at, locale, "yMMMEd") + u' ' + meetingSkeletonText(at, locale, "Hm");
}

QString meetingLocalWhen(const MeetingCard& card, const QString& locale) {
  return meetingWhen(card.startsAt().toLocalTime(), locale);
}

// Prints times without dates: a meeting from 23:30 to 00:30 does not show that the day changes.
QString meetingLocalSpan(const MeetingCard& card, const QString& locale) {
  return meetingSkeletonText(card.startsAt().toLocalTime(), locale, "Hm") + u'\u2013' +
         meetingSkeletonText(card.endsAt().toLocalTime(), locale, "Hm");
}

bool meetingZoneDiffers(const MeetingCard& card) {
  // Seconds become minutes: UTC+5:30 gives 19800 / 60 = 330. The offset is the one in force at the
  // start, so daylight saving on that date counts, and two zones with equal offsets do not differ.
  return card.startsAt().toLocalTime().offsetFromUtc() / 60 != card.tzOffsetMin();
}

std::pair<QString, QString> meetingOrganizerWhen(const MeetingCard& card, const QString& locale) {
  return {meetingWhen(card.organizerWallClock(), locale), meetingZoneLabel(card)};
}

QString meetingFallbackText(const L10n& l10n, const MeetingCard& card) {
  const auto [when, zone] = meetingOrganizerWhen(card, l10n.localeName());
  QStringList parts;
  // A cancelled card is one line. Otherwise the text has two lines, or three when the agenda holds
  // more than whitespace.
  if (card.cancelled()) {
    parts << l10n.meetingFallbackCancelled(card.topic(), when, zone);
  } else {
    parts << l10n.meetingFallback(card.topic(), when, zone);
    const QString agenda = card.agenda().trimmed();
    if (!agenda.isEmpty()) parts << l10n.meetingFallbackAgenda(agenda);
    parts << l10n.meetingFallbackHint();
  }
  return parts.join(u'\n');
}

}  // namespace orlind::app
