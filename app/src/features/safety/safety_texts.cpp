/*
 * Turns safety errors, report reasons and contact details into words. Texts for the user come from
 * the catalogue passed in, while the names of reasons are fixed keys that stay the same in each
 * language and can be read back.
 */
#include "features/safety/safety_texts.h"

#include "shell/phone_format.h"
#include "l10n_catalogue.h"

namespace orlind::app {

QString safetyErrorText(const L10n& l10n, const std::optional<SafetyError>& error) {
  if (error && error->kind == SafetyErrorKind::network) return l10n.safetyNeedInternet();
  if (error && error->kind == SafetyErrorKind::refused) return l10n.safetyReportTooMany();
  return l10n.safetyFailed();
}

// The switch has no default, so a compiler can warn about a reason added without a case; the
// return after it catches values outside the enumeration.
QString reportReasonName(ReportReason reason) {
  switch (reason) {
    case ReportReason::spam:
      return QStringLiteral("spam");
    case ReportReason::harassment:
      return QStringLiteral("harassment");
    case ReportReason::hate:
      return QStringLiteral("hate");
    case ReportReason::violence:
      return QStringLiteral("violence");
    case ReportReason::sexual:
      return QStringLiteral("sexual");
    case ReportReason::childSafety:
      return QStringLiteral("childSafety");
    case ReportReason::scam:
      return QStringLiteral("scam");
    case ReportReason::impersonation:
      return QStringLiteral("impersonation");
    case ReportReason::illegal:
      return QStringLiteral("illegal");
    case ReportReason::other:
      return QStringLiteral("other");
  }
  return QStringLiteral("other");
}

// Searches the shown reasons through reportReasonName, so there is no second table to keep in
// step. The match is exact: "scam" is found, "Scam" gives nothing, and so would a reason left out
// of kReportReasonsShown.
std::optional<ReportReason> reportReasonNamed(const QString& name) {
  for (ReportReason r : kReportReasonsShown) {
    if (reportReasonName(r) == name) return r;
  }
  return std::nullopt;
}

QString reportReasonLabel(const L10n& l10n, ReportReason reason) {
  switch (reason) {
    case ReportReason::spam:
      return l10n.safetyReasonSpam();
    case ReportReason::harassment:
      return l10n.safetyReasonHarassment();
    case ReportReason::hate:
      return l10n.safetyReasonHate();
    case ReportReason::violence:
      return l10n.safetyReasonViolence();
    case ReportReason::sexual:
      return l10n.safetyReasonSexual();
    case ReportReason::childSafety:
      return l10n.safetyReasonChildSafety();
    case ReportReason::scam:
      return l10n.safetyReasonScam();
    case ReportReason::impersonation:
      return l10n.safetyReasonImpersonation();
    case ReportReason::illegal:
      return l10n.safetyReasonIllegal();
    case ReportReason::other:
      return l10n.safetyReasonOther();
  }
  return l10n.safetyReasonOther();
}

// A name of spaces only counts as none and falls through to the phone; " Ann " gives "Ann".
QString peerDisplayName(const L10n& l10n, const std::optional<QString>& name,
                        const std::optional<QString>& phone) {
  const QString n = name.value_or(QString()).trimmed();
  if (!n.isEmpty()) return n;
  if (phone && !phone->isEmpty()) return formatPhone(*phone);
  return l10n.unknownNumber();
}

}  // namespace orlind::app
