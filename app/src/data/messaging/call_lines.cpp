/*
 * Chooses the title key, icon and detail under which a stored call is shown, from the record, its
 * chat's kind and the locale alone. `callLineMap` gathers the pieces for the screens. Title and
 * icon both ask `callLineJoinedGroup` first, so an answered group call shows no direction, while
 * other outcomes read as in a direct chat.
 */
#include "data/messaging/call_lines.h"

#include <algorithm>

namespace orlind::app::calls {

bool callLineJoinedGroup(const CallRecord& r, bool group) {
  return group && r.outcome == CallOutcome::answered;
}

QString callLineTitleKey(const CallRecord& r, bool group) {
  if (callLineJoinedGroup(r, group)) return QStringLiteral("callsRecentGroup");
  switch (r.outcome) {
    case CallOutcome::answered:
      return r.outgoing ? QStringLiteral("callLineOutgoing") : QStringLiteral("callIncoming");
    case CallOutcome::missed:
      return QStringLiteral("callLineMissed");
    case CallOutcome::declined:
      // "Call declined" and "Declined call" read alike in a list: name who declined.
      return r.outgoing ? QStringLiteral("callLineTheyDeclined")
                        : QStringLiteral("callLineYouDeclined");
    case CallOutcome::busy:
      return QStringLiteral("callLineBusy");
    case CallOutcome::noAnswer:
      return QStringLiteral("callEndNoAnswer");
    case CallOutcome::failed:
      return QStringLiteral("callLineFailed");
    case CallOutcome::canceled:
      // An incoming call that was canceled reads as missed, in line with `callLineMissed`.
      return r.outgoing ? QStringLiteral("callLineCanceled") : QStringLiteral("callLineMissed");
  }
  // Reached only by a value outside the listed outcomes. Having no `default` lets compilers warn
  // when a new outcome is not handled.
  return QStringLiteral("callLineFailed");
}

bool callLineMissed(const CallRecord& r) {
  return !r.outgoing && (r.outcome == CallOutcome::missed || r.outcome == CallOutcome::canceled);
}

QString formatCallDuration(int seconds) {
  // A negative duration shows as 0:00. 65 seconds give "1:05" and 3725 give "1:02:05": minutes are
  // padded only behind hours.
  const int s = std::max(0, seconds);
  const int h = s / 3600, m = s / 60 % 60, sec = s % 60;
  const QString ss = QStringLiteral("%1").arg(sec, 2, 10, QLatin1Char('0'));
  if (h == 0) return QStringLiteral("%1:%2").arg(m).arg(ss);
  return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
}

QString callLineIcon(const CallRecord& r, bool group) {
  if (callLineJoinedGroup(r, group)) return QStringLiteral("phone");
  if (callLineMissed(r)) return QStringLiteral("call_missed");
  if (r.outcome == CallOutcome::answered)
    return r.outgoing ? QStringLiteral("call_made") : QStringLiteral("call_received");
  // What is left was neither answered nor missed by the user, such as an outgoing busy call or an
  // incoming declined one.
  return r.outgoing ? QStringLiteral("phone_forwarded") : QStringLiteral("phone_disabled");
}

QString callLineDetail(const CallRecord& r, const QLocale& locale) {
  // Only an answered call has a length worth showing.
  if (r.outcome == CallOutcome::answered) return formatCallDuration(r.durationS);
  return locale.toString(r.startedAt.toLocalTime().time(), QStringLiteral("HH:mm"));
}

QVariantMap callLineMap(const CallRecord& r, const QLocale& locale, bool group) {
  return {{QStringLiteral("titleKey"), callLineTitleKey(r, group)},
          {QStringLiteral("detail"), callLineDetail(r, locale)},
          {QStringLiteral("icon"), callLineIcon(r, group)},
          {QStringLiteral("missed"), callLineMissed(r)}};
}

}  // namespace orlind::app::calls
