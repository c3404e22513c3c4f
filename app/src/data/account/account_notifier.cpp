#include "data/account/account_notifier.h"

#include <QSysInfo>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"

namespace orlind::app {
namespace {

const QString kUserId = QStringLiteral("account_user_id");
const QString kDeviceId = QStringLiteral("account_device_id");
const QString kPhone = QStringLiteral("account_phone");
const QString kPrevUserId = QStringLiteral("account_previous_user_id");
const QString kPrevDeviceId = QStringLiteral("account_previous_device_id");
const QString kPrevPhone = QStringLiteral("account_previous_phone");

// A reply that may be empty.
void answer(const SecureReply<void>& done, SecureResult<void> r) {
  if (done) done(std::move(r));
}

SecureStorageError storeGone() {
  return {QStringLiteral("the token store is gone")};
}

}  // namespace

AccountNotifier::AccountNotifier(std::shared_ptr<SharedPreferences> prefs, TokenStore& tokens,
                                 QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)), _tokens(&tokens) {
  const auto user = _prefs->getString(kUserId);
  const auto device = _prefs->getInt(kDeviceId);
  if (user && !user->isEmpty() && device) {
    _account = Account{*user, *device, _prefs->getString(kPhone).value_or(QString())};
  }
  _watch.look();
}

void AccountNotifier::forgetPrevious() {
  _prefs->remove(kPrevUserId);
  _prefs->remove(kPrevDeviceId);
  _prefs->remove(kPrevPhone);
}

void AccountNotifier::removeAccountKeys() {
  _prefs->remove(kUserId);
  _prefs->remove(kDeviceId);
  _prefs->remove(kPhone);
}

void AccountNotifier::publish(std::optional<Account> account) {
  if (_account == account) return;
  _account = std::move(account);
  _watch.signalChanges();
  emit accountChanged();
}

void AccountNotifier::signIn(const Account& account, const QString& token, SecureReply<void> done) {
  if (!_tokens) return later(this, [done] { answer(done, std::unexpected(storeGone())); });
  QPointer<AccountNotifier> self(this);
  _tokens->write(token, [self, account, done](SecureResult<void> written) {
    if (!self) return;
    if (!written) return answer(done, std::move(written));
    self->_prefs->setString(kPhone, account.phone);
    self->_prefs->setInt(kDeviceId, account.deviceId);
    self->_prefs->setString(kUserId, account.userId);
    self->forgetPrevious();
    self->publish(account);
    answer(done, {});
  });
}

void AccountNotifier::signOut(bool keepForReturn, SecureReply<void> done) {
  QPointer<AccountNotifier> self(this);
  auto finish = [self, done] {
    if (!self) return;
    self->removeAccountKeys();
    self->publish(std::nullopt);
    answer(done, {});
  };
  if (keepForReturn && _account) {
    _prefs->setString(kPrevUserId, _account->userId);
    _prefs->setInt(kPrevDeviceId, _account->deviceId);
    _prefs->setString(kPrevPhone, _account->phone);
    // The token stays where it is: it now belongs to the kept device.
    return later(this, finish);
  }
  forgetPrevious();
  if (!_tokens) return later(this, [done] { answer(done, std::unexpected(storeGone())); });
  _tokens->remove([finish, done](SecureResult<void> removed) {
    if (!removed) return answer(done, std::move(removed));
    finish();
  });
}

void AccountNotifier::previousDevice(const QString& phone,
                                     SecureReply<std::optional<PreviousDevice>> done) {
  const auto user = _prefs->getString(kPrevUserId);
  const auto device = _prefs->getInt(kPrevDeviceId);
  const auto keptPhone = _prefs->getString(kPrevPhone);
  if (!user || !device || keptPhone != phone) {
    return later(this, [done] { done(std::optional<PreviousDevice>()); });
  }
  if (!_tokens) return later(this, [done] { done(std::unexpected(storeGone())); });
  const qint64 deviceId = *device;
  _tokens->read([deviceId, done](SecureResult<std::optional<QString>> token) {
    if (!token) return done(std::unexpected(token.error()));
    if (!*token || (*token)->isEmpty()) return done(std::optional<PreviousDevice>());
    done(std::optional<PreviousDevice>(PreviousDevice{deviceId, **token}));
  });
}

QString thisDeviceName() {
  const QString host = QSysInfo::machineHostName();
  return host.isEmpty() ? QStringLiteral("linux") : host;
}

const Provider<AccountNotifier> accountProvider{"accountProvider", [](ProviderScope& s) {
                                                  return std::make_unique<AccountNotifier>(
                                                      preferencesOf(s),
                                                      s.read(tokenStoreProvider));
                                                }};

}  // namespace orlind::app
