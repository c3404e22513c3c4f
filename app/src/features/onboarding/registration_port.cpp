#include "features/onboarding/registration_port.h"

namespace orlind::app::onboarding {

bool isValidPin(const QString& pin) {
  if (pin.size() < 4 || pin.size() > 12) return false;
  for (const QChar c : pin) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

RecoveryTicket approvalTicket(const QString& phone, const AccountError& error) {
  return {phone, error.ticketId, error.ticketSecret, error.ticketReadyMs, error.ticketExpiresMs,
          true};
}

}  // namespace orlind::app::onboarding
