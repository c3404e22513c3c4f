/*
 * Folds the account state, the security state and two stored time marks into one mode for the QML
 * host. The signals of both notifiers lead to rebuild(), which works the mode out from scratch and
 * emits changed() when the result differs. Closing an alert writes its mark to the preferences and
 * rebuilds, so the alert goes because the data no longer asks for it. Announcements take a
 * separate path, held by ticket until the change finishes.
 */
#include "features/settings/account_security_alerts.h"

#include <algorithm>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "data/account_security.h"
#include "data/account/account_state.h"

namespace orlind::app {

AccountSecurityAlerts::AccountSecurityAlerts(std::shared_ptr<SharedPreferences> prefs,
                                             AccountNotifier& account,
                                             AccountSecurityNotifier& security, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)), _account(account), _security(security) {
  connect(&_security, &AccountSecurityNotifier::changed, this, &AccountSecurityAlerts::rebuild);
  connect(&_account, &AccountNotifier::accountChanged, this, &AccountSecurityAlerts::rebuild);
  connect(&_security, &AccountSecurityNotifier::finished, this, [this](int ticket, bool ok) {
    // take() drops the text whether the change worked or not, so a finished ticket leaves no
    // entry. An unregistered ticket gives an empty text and nothing is announced.
    const QString text = _onSuccess.take(ticket);
    if (ok && !text.isEmpty()) emit announced(text);
  });
  rebuild();
}

void AccountSecurityAlerts::announceOnSuccess(int ticket, const QString& text) { _onSuccess.insert(ticket, text); }

void AccountSecurityAlerts::rebuild() {
  QString mode;
  QVariantMap item;
  bool pinOn = false;
  const auto& value = _security.value();
  if (_account.signedIn() && value) {
    pinOn = value->pinSet;
    // Relies on the notices being listed newest first; an empty list counts as time 0.
    const qint64 newest = value->notices.empty() ? 0 : value->notices.front().atMs;
    if (!_prefs->getInt(QString::fromLatin1(kSeenKey))) {
      // The first look at the state: what is there already counts as seen.
      _prefs->setInt(QString::fromLatin1(kSeenKey), newest);
      _prefs->setInt(QString::fromLatin1(kAckKey), newest);
    } else {
      const qint64 ack = _prefs->getInt(QString::fromLatin1(kAckKey)).value_or(0);
      const qint64 seen = _prefs->getInt(QString::fromLatin1(kSeenKey)).value_or(0);
      qint64 latest = 0;
      const PendingRecovery* shown = nullptr;
      for (const PendingRecovery& r : value->recoveries) {
        if (r.requestedAtMs <= ack) continue;
        shown = &r;  // the last one in list order
        // The item shown and the mark to store can come from different entries. With ack 100 and
        // requests at 90, 150 and 120, the first is skipped, 120 is shown and latest is 150, so
        // one dismissal covers both.
        latest = std::max(latest, r.requestedAtMs);
      }
      const bool attempt = std::any_of(value->notices.begin(), value->notices.end(), [seen](const SecurityNotice& n) {
        return n.atMs > seen &&
               (n.kind == SecurityNoticeKind::registrationAttempt || n.kind == SecurityNoticeKind::pinWrong);
      });
      // A pending recovery outranks the banner. An unseen attempt is not lost: its mark stays as
      // it was, and the rebuild after dismiss() can raise the banner.
      if (shown) {
        mode = QStringLiteral("overlay");
        item = QVariantMap{{"requestedAtMs", shown->requestedAtMs},
                           {"readyAtMs", shown->readyAtMs},
                           {"deviceName", shown->deviceName},
                           {"loginApproval", shown->approvable},
                           {"approvalId", QString::fromLatin1(shown->key.toBase64())}};
        _ackTo = latest;
      } else if (attempt) {
        mode = QStringLiteral("banner");
        _seenTo = newest;
      }
    }
  }
  // _ackTo and _seenTo are set before this return, so closing an alert covers newer entries even
  // when nothing visible changed.
  if (mode == _mode && item == _item && pinOn == _pinOn) return;
  _mode = mode;
  _item = item;
  _pinOn = pinOn;
  emit changed();
}

void AccountSecurityAlerts::dismiss() {
  if (_mode != QLatin1String("overlay")) return;
  _prefs->setInt(QString::fromLatin1(kAckKey), _ackTo);
  rebuild();
}

void AccountSecurityAlerts::closeBanner() {
  if (_mode != QLatin1String("banner")) return;
  _prefs->setInt(QString::fromLatin1(kSeenKey), _seenTo);
  rebuild();
}

void AccountSecurityAlerts::resumed() {
  if (_account.signedIn()) _security.reload();
}

const Provider<AccountSecurityAlerts> accountSecurityAlertsProvider{
    "accountSecurityAlertsProvider", [](ProviderScope& s) {
      return std::make_unique<AccountSecurityAlerts>(preferencesOf(s), s.read(accountProvider),
                                                     s.read(accountSecurityProvider));
    }};

}  // namespace orlind::app
