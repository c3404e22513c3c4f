#pragma once

// The onboarding screens' port over the account layer: the registration
// client on the bridge, the recovery ticket in the keychain and the account
// store's sign-in (token in the keychain, account in the preferences).

#include <QObject>
#include <QPointer>

#include "data/account/secure_storage.h"
#include "features/onboarding/registration_port.h"

namespace orlind::app {
class AccountNotifier;
class Keychain;
class RecoveryTicketStore;
class RegistrationApiHolder;
}  // namespace orlind::app

namespace orlind::app::onboarding {

class CoreRegistration : public QObject, public RegistrationPort {
  Q_OBJECT
 public:
  // `keychain` is the one the account's secrets go to; none leaves the check out.
  CoreRegistration(RegistrationApiHolder& apis, RecoveryTicketStore& tickets,
                   AccountNotifier& account, Keychain* keychain = nullptr,
                   QObject* parent = nullptr);

  void requestCode(const QString& phone, const QString& language, bool voice,
                   std::function<void(Result<CodeSent>)> done) override;
  void registerDevice(const RegisterRequest& request,
                      std::function<void(Result<DeviceCredentials>)> done) override;
  void checkRecovery(const RecoveryTicket& ticket, const QString& deviceName, bool wait,
                     std::function<void(Result<RecoveryStatus>)> done) override;
  void previousDevice(const QString& phone,
                      std::function<void(std::optional<PreviousDevice>)> done) override;
  void checkKeychain(std::function<void(Done)> done) override;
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
  Keychain* _keychain = nullptr;
};

// The failure of a keychain operation, with what the person can do about it.
Failure keychainFailure(const SecureStorageError& error);

}  // namespace orlind::app::onboarding
