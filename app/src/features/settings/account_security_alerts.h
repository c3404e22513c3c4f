#pragma once

// What the app-wide security host raises over every screen: a full-window
// alert while a move of the account or a sign-in elsewhere waits that this
// device has not yet acknowledged, else a banner when someone entered the
// number or a wrong PIN on another phone since the banner was last closed.
// Two preferences remember what was acknowledged and seen; the first time the
// host sees the state, everything in it counts as seen.

#include <QObject>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "shell/state/provider.h"

namespace orlind::app {

class AccountNotifier;
class AccountSecurityNotifier;
class SharedPreferences;

class AccountSecurityAlerts : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  // "" (nothing), "overlay" or "banner".
  Q_PROPERTY(QString mode READ mode NOTIFY changed)
  // The overlay's pending item, as the state holder lists it.
  Q_PROPERTY(QVariantMap item READ item NOTIFY changed)
  Q_PROPERTY(bool pinOn READ pinOn NOTIFY changed)

 public:
  static constexpr const char* kAckKey = "g1_ack_recovery_ms";
  static constexpr const char* kSeenKey = "g1_seen_notice_ms";

  AccountSecurityAlerts(std::shared_ptr<SharedPreferences> prefs, AccountNotifier& account,
                        AccountSecurityNotifier& security, QObject* parent = nullptr);

  QString mode() const { return _mode; }
  QVariantMap item() const { return _item; }
  bool pinOn() const { return _pinOn; }

  // The overlay is acknowledged: every item it stood for counts as seen.
  Q_INVOKABLE void dismiss();
  // The banner is closed: every notice now listed counts as seen.
  Q_INVOKABLE void closeBanner();
  // The app is back in front: the state is asked again (not awaited).
  Q_INVOKABLE void resumed();
  // A short message of the protection screens, shown by the host over every
  // screen: the page that asked may be gone by then.
  Q_INVOKABLE void announce(const QString& text) { emit announced(text); }
  // Announces `text` when the state holder's change `ticket` succeeds, even when
  // the card that started it went with the item it stood for.
  Q_INVOKABLE void announceOnSuccess(int ticket, const QString& text);

 signals:
  void changed();
  void announced(const QString& text);

 private:
  void rebuild();

  std::shared_ptr<SharedPreferences> _prefs;
  AccountNotifier& _account;
  AccountSecurityNotifier& _security;
  QString _mode;
  QVariantMap _item;
  bool _pinOn = false;
  qint64 _ackTo = 0;   // what dismiss() writes
  qint64 _seenTo = 0;  // what closeBanner() writes
  QHash<int, QString> _onSuccess;
};

extern const Provider<AccountSecurityAlerts> accountSecurityAlertsProvider;

}  // namespace orlind::app
