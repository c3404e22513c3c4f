/*
 * Turns failures into log lines and approval answers into tickets. A local fault takes precedence
 * over an account error in the log text, and the detail is added last in either case.
 */
#include "features/onboarding/registration_port.h"

#include "data/account_security_api.h"

namespace orlind::app::onboarding {

bool isValidPin(const QString& pin) { return isValidRegistrationPin(pin); }

QString Failure::logText() const {
  QString kind;
  switch (local) {
    case LocalFault::coreMissing:
      kind = QStringLiteral("core library not found");
      break;
    case LocalFault::coreWrong:
      kind = QStringLiteral("wrong core library");
      break;
    case LocalFault::coreFailed:
      kind = QStringLiteral("core library did not start");
      break;
    case LocalFault::keychainMissing:
      kind = QStringLiteral("no keychain");
      break;
    case LocalFault::keychainLocked:
      kind = QStringLiteral("keychain locked");
      break;
    case LocalFault::none:
      // The kind is logged as its position in AccountErrorKind, so reordering that enum changes
      // what the numbers in logs mean: wrongPin reads "service answered 7".
      if (account) {
        // The service's own message; it never holds a code or a token.
        kind = QStringLiteral("service answered %1").arg(static_cast<int>(account->kind));
        if (!account->message.isEmpty()) kind += QStringLiteral(": ") + account->message;
      } else {
        kind = QStringLiteral("failed");
      }
      break;
  }
  return detail.isEmpty() ? kind : kind + QStringLiteral(": ") + detail;
}

// The closing true marks the ticket as an approval, which makes the recovery page wait live
// instead of checking each minute.
RecoveryTicket approvalTicket(const QString& phone, const AccountError& error) {
  return {phone, error.ticketId, error.ticketSecret, error.ticketReadyMs, error.ticketExpiresMs,
          true};
}

}  // namespace orlind::app::onboarding
