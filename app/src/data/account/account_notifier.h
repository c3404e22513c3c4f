#pragma once

// Who is signed in on this app profile. The account lives in the preferences
// ("account_user_id", "account_device_id", "account_phone"), its device token
// in the token store. A sign-out may keep the device for a return
// ("account_previous_*" and the token), so the same number can come back on
// this computer as the same device.
//
// An account whose keyring the person gave up on (signing in again without it) is set aside
// ("account_aside"), not forgotten: when a keyring that holds it answers again, the profile
// returns to it, and the account signed in meanwhile is set aside in its place.
//
// Each operation runs its steps in order, each awaited before the next; a
// failing step ends it with its error, and the steps after it do not run (the
// state is then unchanged). Replies come later, on the UI thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "data/account/account.h"
#include "data/account/secure_storage.h"
#include "data/account/token_store.h"
#include "shell/property_watch.h"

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

  // Sets the signed-in account aside for its keyring, before signing in again without it.
  void setAsideForItsKeyring();
  // The accounts set aside, the latest first.
  QList<Account> setAside() const;
  // Makes the account set aside with `userId` and `deviceId` the signed-in one again, setting
  // aside the one signed in now, if any (a sign-in without the account's keyring may have been
  // left unfinished). False (and nothing changes) for an account not set aside here.
  bool returnTo(const QString& userId, qint64 deviceId);

 signals:
  void accountChanged();
  void signedInChanged();
  void userIdChanged();

 private:
  void forgetPrevious();
  void keepAside(const QList<Account>& accounts);
  void writeAccount(const Account& account);
  void removeAccountKeys();
  void publish(std::optional<Account> account);

  std::shared_ptr<SharedPreferences> _prefs;
  QPointer<TokenStore> _tokens;
  std::optional<Account> _account;
  PropertyWatch _watch{this};
};

// A name of the account `userId` / `deviceId` that fits in a preference key.
QString accountKeyName(const QString& userId, qint64 deviceId);

// The name this computer gives itself to the service: its host name, or
// "linux" when the host name cannot be read.
QString thisDeviceName();

extern const Provider<AccountNotifier> accountProvider;

}  // namespace orlind::app
