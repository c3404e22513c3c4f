#pragma once

// Who is signed in on this app profile. The account lives in the preferences
// ("account_user_id", "account_device_id", "account_phone"), its device token
// in the token store. A sign-out may keep the device for a return
// ("account_previous_*" and the token), so the same number can come back on
// this computer as the same device.
//
// Each operation runs its steps in order, each awaited before the next; a
// failing step ends it with its error, and the steps after it do not run (the
// state is then unchanged). Replies come later, on the UI thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "data/account/account.h"
#include "data/account/secure_storage.h"
#include "data/account/token_store.h"

namespace orlind::app {

class SharedPreferences;

class AccountNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
  Q_PROPERTY(QString userId READ userId NOTIFY userIdChanged)
 public:
  // Reads the account from `prefs`: none unless both ids are present.
  AccountNotifier(std::shared_ptr<SharedPreferences> prefs, TokenStore& tokens,
                  QObject* parent = nullptr);

  const std::optional<Account>& account() const { return _account; }
  bool signedIn() const { return _account.has_value(); }
  QString userId() const { return _account ? _account->userId : QString(); }

  // Token first, then the account, then forgets any kept device; publishes last.
  void signIn(const Account& account, const QString& token, SecureReply<void> done = {});
  // Without `keepForReturn`, or with nobody signed in, forgets the kept device
  // and deletes the token; otherwise keeps the current device and its token.
  void signOut(bool keepForReturn = false, SecureReply<void> done = {});
  // The device kept for exactly this phone text (no normalising), with its
  // token; none when nothing is kept for it or the token is gone.
  void previousDevice(const QString& phone, SecureReply<std::optional<PreviousDevice>> done);

 signals:
  void accountChanged();
  void signedInChanged();
  void userIdChanged();

 private:
  void forgetPrevious();
  void removeAccountKeys();
  void publish(std::optional<Account> account);

  std::shared_ptr<SharedPreferences> _prefs;
  QPointer<TokenStore> _tokens;
  std::optional<Account> _account;
  PropertyWatch _watch{this};
};

// The name this computer gives itself to the service: its host name, or
// "linux" when the host name cannot be read.
QString thisDeviceName();

extern const Provider<AccountNotifier> accountProvider;

}  // namespace orlind::app
