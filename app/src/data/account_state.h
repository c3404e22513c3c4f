#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/settings.h"
#include "core/state/provider.h"

namespace orlind::app {

struct Account {
  QString userId;
  qint64 deviceId = 0;
  QString phone;
  bool operator==(const Account&) const = default;
};

// The signed-in account, kept in "account_user_id", "account_device_id" and
// "account_phone"; none unless the first two are present.
class AccountNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
  Q_PROPERTY(QString userId READ userId NOTIFY accountChanged)
 public:
  explicit AccountNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);
  const std::optional<Account>& account() const { return _account; }
  bool signedIn() const { return _account.has_value(); }
  QString userId() const { return _account ? _account->userId : QString(); }

  void signIn(const Account& account);
  void signOut();

 signals:
  void accountChanged();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  std::optional<Account> _account;
};

// The install-source code waiting for registration ("src_pending").
class PendingSrcNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString code READ codeText NOTIFY codeChanged)
 public:
  explicit PendingSrcNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);
  const std::optional<QString>& code() const { return _code; }
  QString codeText() const { return _code.value_or(QString()); }

  // Keeps a code only while none is pending: the first wins.
  void offer(const std::optional<QString>& text);
  // The person's own entry replaces whatever is pending.
  Q_INVOKABLE void setTyped(const QString& text);
  Q_INVOKABLE void clear();

 signals:
  void codeChanged();

 private:
  void store(std::optional<QString> code);
  std::shared_ptr<SharedPreferences> _prefs;
  std::optional<QString> _code;
};

// 2 to 32 characters of lower-case letters and digits in groups joined by
// single hyphens, after trimming and lower-casing; anything else is none.
std::optional<QString> cleanSrc(const std::optional<QString>& text);
// The code an app link "orlind://src/<code>" (or "orlind:src/<code>") carries.
std::optional<QString> srcFromLink(const QUrl& link);

extern const Provider<AccountNotifier> accountProvider;
extern const Provider<PendingFlagNotifier> backupRestorePendingProvider;
// False on this desktop build unless "permissions_intro_pending" is set.
extern const Provider<PendingFlagNotifier> permissionsIntroPendingProvider;
extern const Provider<PendingSrcNotifier> pendingSrcProvider;

}  // namespace orlind::app
