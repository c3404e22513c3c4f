#pragma once

// What is made of a finished secretary call: the readable summary posted into the owner's
// own chat, the fields of the call-end event of the connection log, and the call-history
// record. Pure functions of the summary and the catalogue.

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "secretary_call/call_history.h"
#include "secretary_call/call_engine.h"
#include "data/connlog/connection_log.h"

namespace orlind::app {
class L10n;
}

namespace orlind::app::secretary {

// The number, or the catalogue's "a hidden number" when there is none.
QString fmtFrom(const std::optional<QString>& number, const L10n& l10n);
QString verdictLabel(CallVerdict verdict, const L10n& l10n);
// What the summary says about the caller's speech, or none when nothing needs saying.
using SummaryText = std::function<QString(const L10n&)>;
std::optional<SummaryText> callerHeard(const CallSummary& summary);
QString formatCallSummary(const CallSummary& summary, const L10n& l10n);
// The fields of the "secretary_call" event at the end of a call, in their order.
ConnLogFields callEndLog(const CallSummary& summary);

// The call-history record of a call that ended at `now`.
SecretaryCallRecord callRecordOf(const CallSummary& summary, const QDateTime& now);

}  // namespace orlind::app::secretary
