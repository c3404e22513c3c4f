#pragma once

// The two sources of the account's security state: the core's accounts calls
// over the open messenger, and an in-memory service for the demo mode, where
// no messenger runs.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "data/account_security.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

// A registration PIN: 4 to 12 ASCII digits.
bool isValidRegistrationPin(const QString& pin);

class FakeAccountSecurityApi final : public AccountSecurityApi {
 public:
  using Clock = std::function<qint64()>;  // now, in milliseconds since the epoch
  explicit FakeAccountSecurityApi(Clock clock = {});

  void load(QObject* context, AccountSecurityReply done) override;
  void setPin(const QString& pin, QObject* context, AccountSecurityReply done) override;
  void removePin(QObject* context, AccountSecurityReply done) override;
  void cancelRecoveries(QObject* context, AccountSecurityReply done) override;
  void approveLogin(const PendingRecovery& recovery, QObject* context,
                    AccountSecurityReply done) override;

  static constexpr const char* kPinMessage = "the PIN must be 4 to 12 digits";

 private:
  AccountSecurity state() const;
  void notice(SecurityNoticeKind kind, const QString& device = {});

  Clock _clock;
  std::optional<QString> _pin;
  std::vector<PendingRecovery> _recoveries;  // nothing in the demo adds any
  std::vector<SecurityNotice> _notices;      // oldest first
};

// The core's accounts calls on the repository's messenger, once it is open.
class CoreAccountSecurityApi final : public AccountSecurityApi {
 public:
  explicit CoreAccountSecurityApi(MessengerOpening opening);

  void load(QObject* context, AccountSecurityReply done) override;
  void setPin(const QString& pin, QObject* context, AccountSecurityReply done) override;
  void removePin(QObject* context, AccountSecurityReply done) override;
  void cancelRecoveries(QObject* context, AccountSecurityReply done) override;
  void approveLogin(const PendingRecovery& recovery, QObject* context,
                    AccountSecurityReply done) override;

 private:
  MessengerOpening _opening;
};

}  // namespace orlind::app
