/*
 * Moves a profile between signed in, signed out and set aside, keeping the preferences, the token
 * store and the account in memory in step. A sign-in or a full sign-out touches the account keys
 * only after the token store has succeeded, and publishes last, so listeners of accountChanged
 * find the preferences already written. Accounts set aside live in one preference text, newest
 * first, and a return swaps one of them with the current account.
 */
#include "data/account/account_notifier.h"

#include <QSysInfo>
#include <QUrl>
#include <algorithm>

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
const QString kAside = QStringLiteral("account_aside");
// Enough for every keyring a person may come back with; the oldest goes first.
constexpr int kMaxAside = 8;

// One account a line: user id, device id and phone, each percent-encoded, so no text the
// service chose can split a line or a field.
QString encodeAside(const QList<Account>& accounts) {
  // User "a b" with device 7 and phone +49 becomes the line a%20b 7 %2B49.
  QStringList lines;
  for (const Account& a : accounts) {
    lines << QStringList{QString::fromLatin1(QUrl::toPercentEncoding(a.userId)),
                         QString::number(a.deviceId),
                         QString::fromLatin1(QUrl::toPercentEncoding(a.phone))}
                 .join(' ');
  }
  return lines.join('\n');
}

QList<Account> decodeAside(const QString& text) {
  QList<Account> out;
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
    // An empty phone leaves a trailing space, and split keeps the empty third field, so such a
    // line still has three. A line with another count, a device id that is no number or an empty
    // user id is skipped, and the rest are kept.
    const QStringList f = line.split(' ');
    bool ok = false;
    const qint64 device = f.size() == 3 ? f[1].toLongLong(&ok) : 0;
    if (!ok) continue;
    const QString user = QUrl::fromPercentEncoding(f[0].toLatin1());
    if (user.isEmpty()) continue;
    out << Account{user, device, QUrl::fromPercentEncoding(f[2].toLatin1())};
  }
  return out;
}

bool sameDevice(const Account& a, const QString& userId, qint64 deviceId) {
  return a.userId == userId && a.deviceId == deviceId;
}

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
  // A device id without a user id, or the reverse, counts as signed out; a missing phone does not
  // and reads as empty.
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

QList<Account> AccountNotifier::setAside() const {
  return decodeAside(_prefs->getString(kAside).value_or(QString()));
}

void AccountNotifier::keepAside(const QList<Account>& accounts) {
  if (accounts.isEmpty()) return _prefs->remove(kAside);
  _prefs->setString(kAside, encodeAside(accounts.mid(0, kMaxAside)));
}

void AccountNotifier::setAsideForItsKeyring() {
  if (!_account) return;
  QList<Account> aside = setAside();
  // Taking out an earlier copy first keeps the device in the list once and moves it to the front.
  aside.removeIf(
      [&](const Account& a) { return sameDevice(a, _account->userId, _account->deviceId); });
  aside.prepend(*_account);
  keepAside(aside);
}

bool AccountNotifier::returnTo(const QString& userId, qint64 deviceId) {
  if (_account && sameDevice(*_account, userId, deviceId)) return false;
  QList<Account> aside = setAside();
  const auto found = std::find_if(aside.begin(), aside.end(), [&](const Account& a) {
    return sameDevice(a, userId, deviceId);
  });
  if (found == aside.end()) return false;
  // Copied before the erase, which invalidates `found`.
  const Account back = *found;
  aside.erase(found);
  if (_account) aside.prepend(*_account);
  keepAside(aside);
  // The device kept for a return belonged to the keyring of the account now set aside.
  forgetPrevious();
  writeAccount(back);
  publish(back);
  return true;
}

// The user id goes last: where no account was stored before, a write cut short leaves no user id,
// and the constructor then reads nobody as signed in.
void AccountNotifier::writeAccount(const Account& account) {
  _prefs->setString(kPhone, account.phone);
  _prefs->setInt(kDeviceId, account.deviceId);
  _prefs->setString(kUserId, account.userId);
}

// The user id goes first, so a removal cut short already reads as signed out at the next start.
void AccountNotifier::removeAccountKeys() {
  _prefs->remove(kUserId);
  _prefs->remove(kDeviceId);
  _prefs->remove(kPhone);
}

// An equal account emits nothing: signing in again with the same ids and phone writes the
// preferences but sends no accountChanged.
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
    // Reached only with the token stored, so a failed write leaves the account, the kept device
    // and the accounts set aside as they were.
    self->writeAccount(account);
    self->forgetPrevious();
    // Signed in here again, it is no longer waiting for its keyring.
    QList<Account> aside = self->setAside();
    if (aside.removeIf(
            [&](const Account& a) { return sameDevice(a, account.userId, account.deviceId); }) > 0)
      self->keepAside(aside);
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
  // The kept device is written now and the account keys go later, in finish, so the previous
  // device is on record before the account disappears.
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
    // A token that could not be deleted ends the sign-out with its error; the account keys stay
    // and the account remains signed in.
    if (!removed) return answer(done, std::move(removed));
    finish();
  });
}

// `done` must not be empty: unlike the replies of signIn and signOut, it is called without a
// check.
void AccountNotifier::previousDevice(const QString& phone,
                                     SecureReply<std::optional<PreviousDevice>> done) {
  const auto user = _prefs->getString(kPrevUserId);
  const auto device = _prefs->getInt(kPrevDeviceId);
  const auto keptPhone = _prefs->getString(kPrevPhone);
  // A missing kept phone does not equal `phone`, even an empty one, and a kept "+491" does not
  // match "+49 1".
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

// User "a/b" with device 7 gives a%2Fb.7. Dots in a user id stay as they are, so the last dot is
// the one before the device id.
QString accountKeyName(const QString& userId, qint64 deviceId) {
  return QString::fromLatin1(QUrl::toPercentEncoding(userId)) + QLatin1Char('.') +
         QString::number(deviceId);
}

QString thisDeviceName() {
  const QString host = QSysInfo::machineHostName();
  return host.isEmpty() ? QStringLiteral("linux") : host;
}

const Provider<AccountNotifier> accountProvider{"accountProvider", [](ProviderScope& s) {
                                                  return std::make_unique<AccountNotifier>(
                                                      preferencesOf(s), s.read(tokenStoreProvider));
                                                }};

}  // namespace orlind::app
