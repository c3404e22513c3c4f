/*
 * Turns failures and time spans into catalogue texts. pinErrorText() words the two PIN kinds in
 * detail and passes the rest to accountErrorText(), which hands failures without an account error
 * to localFaultText(). Nothing here keeps state; the current time comes in as an argument.
 */
#include "features/onboarding/onboarding_texts.h"

#include "l10n_catalogue.h"

namespace orlind::app::onboarding {
namespace {

qint64 ceilDiv(qint64 a, qint64 b) {
  // Holds for a >= 0 and b > 0: ceilDiv(61, 60) = 120 / 60 = 2.
  return (a + b - 1) / b;
}

}  // namespace

QString waitText(const L10n& l10n, qint64 durationMs) {
  const qint64 seconds = durationMs > 0 ? durationMs / 1000 : 0;
  const qint64 minutes = seconds / 60;
  const qint64 hours = minutes / 60;
  // The whole hours pick the unit, then the next smaller unit is rounded up: 90 minutes is 1 whole
  // hour and reads as 2 hours, 25 hours read as 2 days.
  if (hours >= 24) return l10n.g1WaitDays(ceilDiv(hours, 24));
  if (hours >= 1) return l10n.waitHours(ceilDiv(minutes, 60));
  return l10n.waitMinutes(seconds < 1 ? 1 : ceilDiv(seconds, 60));
}

QString localFaultText(const L10n& l10n, LocalFault fault) {
  switch (fault) {
    case LocalFault::coreMissing:
      return l10n.errCoreMissing();
    case LocalFault::coreWrong:
      return l10n.errCoreWrong();
    case LocalFault::coreFailed:
      return l10n.errCoreFailed();
    case LocalFault::keychainMissing:
      return l10n.errKeychainMissing();
    case LocalFault::keychainLocked:
      return l10n.errKeychainLocked();
    case LocalFault::none:
      break;
  }
  return l10n.errServer();
}

QString accountErrorText(const L10n& l10n, const Failure& failure) {
  if (!failure.account) return localFaultText(l10n, failure.local);
  const AccountError& e = *failure.account;
  switch (e.kind) {
    case AccountErrorKind::wrongCode:
      return l10n.errWrongCode();
    case AccountErrorKind::rateLimited:
    case AccountErrorKind::pinLocked:
      return l10n.errRateLimited(e.retryAfterS);
    case AccountErrorKind::notAllowed:
      return l10n.errNotAllowed();
    case AccountErrorKind::alreadyRegistered:
      return l10n.g1AlreadyRegistered();
    case AccountErrorKind::invalid:
      return l10n.errInvalid();
    case AccountErrorKind::network:
      return l10n.errNetwork();
    case AccountErrorKind::server:
      return l10n.errServer();
    case AccountErrorKind::wrongPin:
      return l10n.g1PinWrong(e.attemptsLeft);
    case AccountErrorKind::notFound:
      return l10n.g1RecoveryNoAccount();
    case AccountErrorKind::approvalNeeded:
      return l10n.loginApprovalWaitTitle();
  }
  return l10n.errServer();
}

QString pinErrorText(const L10n& l10n, const Failure& failure, qint64 nowMs) {
  if (failure.is(AccountErrorKind::pinLocked)) {
    // Widened before the multiplication, which could overflow 32 bits.
    return l10n.g1PinLocked(waitText(l10n, qint64(failure.account->retryAfterS) * 1000));
  }
  if (failure.is(AccountErrorKind::wrongPin)) {
    const AccountError& e = *failure.account;
    if (e.pinLockedUntilMs <= 0) return l10n.g1PinWrong(e.attemptsLeft);
    // This try set the lock. Here the error carries the moment the lock ends, not a duration as
    // with pinLocked, hence the subtraction of `nowMs`.
    return l10n.g1PinWrong(0) + " " + l10n.g1PinLocked(waitText(l10n, e.pinLockedUntilMs - nowMs));
  }
  return accountErrorText(l10n, failure);
}

qint64 resendSecondsLeft(qint64 nowMs, qint64 resendAtMs) {
  // 1999 ms left gives 1, and the last 999 ms already read 0.
  return resendAtMs > nowMs ? (resendAtMs - nowMs) / 1000 : 0;
}

int nextLiveWaitPauseS(int pauseS) {
  // A pause of 0 would stay 0, so the first one must be at least 1.
  return pauseS < 30 ? pauseS * 2 : 30;
}

}  // namespace orlind::app::onboarding
