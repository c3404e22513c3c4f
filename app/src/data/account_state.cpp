#include "data/account_state.h"

#include <QRegularExpression>

#include "core/app_scope.h"
#include "core/deployment_config.h"
#include "core/shared_preferences.h"

namespace orlind::app {

AccountNotifier::AccountNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)) {
  const auto user = _prefs->getString("account_user_id");
  const auto device = _prefs->getInt("account_device_id");
  if (user && !user->isEmpty() && device) {
    _account = Account{*user, *device, _prefs->getString("account_phone").value_or(QString())};
  }
}

void AccountNotifier::signIn(const Account& account) {
  _prefs->setString("account_user_id", account.userId);
  _prefs->setInt("account_device_id", account.deviceId);
  _prefs->setString("account_phone", account.phone);
  if (_account == account) return;
  _account = account;
  emit accountChanged();
}

void AccountNotifier::signOut() {
  _prefs->remove("account_user_id");
  _prefs->remove("account_device_id");
  _prefs->remove("account_phone");
  if (!_account) return;
  _account.reset();
  emit accountChanged();
}

std::optional<QString> cleanSrc(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  static const QRegularExpression codeRe("^[a-z0-9]+(-[a-z0-9]+)*$");
  const QString code = text->trimmed().toLower();
  if (code.size() < 2 || code.size() > 32 || !codeRe.match(code).hasMatch()) return std::nullopt;
  return code;
}

std::optional<QString> srcFromLink(const QUrl& link) {
  if (link.scheme().toLower() != deployment::kLinkScheme) return std::nullopt;
  QStringList parts;
  if (!link.host().isEmpty()) parts << link.host();
  parts << link.path().split('/', Qt::SkipEmptyParts);
  if (parts.size() != 2 || parts[0].toLower() != "src") return std::nullopt;
  return cleanSrc(parts[1]);
}

PendingSrcNotifier::PendingSrcNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)), _code(cleanSrc(_prefs->getString("src_pending"))) {}

void PendingSrcNotifier::store(std::optional<QString> code) {
  if (code) {
    _prefs->setString("src_pending", *code);
  } else {
    _prefs->remove("src_pending");
  }
  if (_code == code) return;
  _code = std::move(code);
  emit codeChanged();
}

void PendingSrcNotifier::offer(const std::optional<QString>& text) {
  const auto code = cleanSrc(text);
  if (!code || _code) return;
  store(code);
}

void PendingSrcNotifier::setTyped(const QString& text) { store(cleanSrc(text)); }

void PendingSrcNotifier::clear() { store(std::nullopt); }

namespace {
std::shared_ptr<SharedPreferences> prefs() { return AppScope::instance().sharedPreferences(); }
}  // namespace

const Provider<AccountNotifier> accountProvider{
    "accountProvider", [](ProviderScope&) { return std::make_unique<AccountNotifier>(prefs()); }};

const Provider<PendingFlagNotifier> backupRestorePendingProvider{
    "backupRestorePendingProvider", [](ProviderScope&) {
      return std::make_unique<PendingFlagNotifier>(prefs(), "backup_restore_pending");
    }};

const Provider<PendingFlagNotifier> permissionsIntroPendingProvider{
    "permissionsIntroPendingProvider", [](ProviderScope&) {
      return std::make_unique<PendingFlagNotifier>(prefs(), "permissions_intro_pending");
    }};

const Provider<PendingSrcNotifier> pendingSrcProvider{
    "pendingSrcProvider",
    [](ProviderScope&) { return std::make_unique<PendingSrcNotifier>(prefs()); }};

}  // namespace orlind::app
