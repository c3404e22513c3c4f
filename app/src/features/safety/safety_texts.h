#pragma once

// The words the safety screens share: the text of a failed safety call, the
// reasons of a report in the order the reason list shows them, and the name a
// contact goes by on these screens.

#include <QString>
#include <array>
#include <optional>

#include "data/safety/safety_repository.h"

namespace orlind::app {

class L10n;

// No internet, refused by the service (whatever the operation: a rate limit,
// too many devices, a bad request) or anything else; no error at all counts
// as anything else.
QString safetyErrorText(const L10n& l10n, const std::optional<SafetyError>& error);

// The reason list's order, which is not the order of the enumeration.
inline constexpr std::array<ReportReason, 10> kReportReasonsShown{
    ReportReason::spam,        ReportReason::scam,          ReportReason::harassment,
    ReportReason::violence,    ReportReason::hate,          ReportReason::sexual,
    ReportReason::childSafety, ReportReason::impersonation, ReportReason::illegal,
    ReportReason::other};

QString reportReasonName(ReportReason reason);
std::optional<ReportReason> reportReasonNamed(const QString& name);
QString reportReasonLabel(const L10n& l10n, ReportReason reason);

// The trimmed name, else the formatted phone, else "Unknown number".
QString peerDisplayName(const L10n& l10n, const std::optional<QString>& name,
                        const std::optional<QString>& phone);

}  // namespace orlind::app
