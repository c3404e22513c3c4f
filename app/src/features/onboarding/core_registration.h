#pragma once

// The onboarding screens' port over the account layer: the registration
// client on the bridge, the recovery ticket in the keychain and the account
// store's sign-in (token in the keychain, account in the preferences).

#include <QObject>
#include <QPointer>

#include "features/onboarding/registration_port.h"

namespace orlind::app {
class AccountNotifier;
class RecoveryTicketStore;
class RegistrationApiHolder;
}  // namespace orlind::app

namespace orlind::app::onboarding {

class CoreRegistration : public QObject, public RegistrationPort {
  Q_OBJECT
 public:
  CoreRegistration(RegistrationApiHolder& apis, RecoveryTicketStore& tickets,
                   AccountNotifier& account, QObject* parent = nullptr);

  void requestCode(const QString& phone, const QString& language, bool voice,
                   std::function<void(Result<CodeSent>)> done) override;
  void registerDevice(const RegisterRequest& request,
                      std::function<void(Result<DeviceCredentials>)> done) override;
  void checkRecovery(const RecoveryTicket& ticket, const QString& deviceName, bool wait,
                     std::function<void(Result<RecoveryStatus>)> done) override;
  void previousDevice(const QString& phone,
                      std::function<void(std::optional<PreviousDevice>)> done) override;
  QString deviceName() const override;
  void readTicket(std::function<void(std::optional<RecoveryTicket>)> done) override;
  void writeTicket(const RecoveryTicket& ticket, std::function<void(Done)> done) override;
  void deleteTicket() override;
  void signIn(const SignInAccount& account, const QString& deviceToken,
              std::function<void(Done)> done) override;

 private:
  QPointer<RegistrationApiHolder> _apis;
  QPointer<RecoveryTicketStore> _tickets;
  QPointer<AccountNotifier> _account;
};

}  // namespace orlind::app::onboarding
