#pragma once

// The texts and small time rules the registration screens share: the error
// line of an account error, the detailed PIN error, the rounded-up waiting
// time, the countdown to a new code and the live wait's pauses.

#include <QString>

#include "features/onboarding/registration_port.h"

namespace orlind::app {
class L10n;
}

namespace orlind::app::onboarding {

// A waiting time in whole days, hours or minutes, rounded up; under a
// second reads as one minute.
QString waitText(const L10n& l10n, qint64 durationMs);

// The catalogue text of any failure: the service's refusal, what failed on
// this computer (the core library, the keychain), else a server error.
QString accountErrorText(const L10n& l10n, const Failure& failure);
QString localFaultText(const L10n& l10n, LocalFault fault);

// The detailed text of a PIN error (wrong PIN, lock); others as accountErrorText.
QString pinErrorText(const L10n& l10n, const Failure& failure, qint64 nowMs);

// Whole seconds left until `resendAtMs`, the fraction dropped; never negative.
qint64 resendSecondsLeft(qint64 nowMs, qint64 resendAtMs);

// The live wait's pause after one more failed check: doubled while under 30
// seconds, else 30 (so 1, 2, 4, 8, 16, 32, then 30).
int nextLiveWaitPauseS(int pauseS);

}  // namespace orlind::app::onboarding
