#pragma once

// The settings' holders as QML sees them: one singleton of typed properties in
// Orlind.Settings, so the feature's screens read them without the top module.
//
//   import Orlind.Settings
//   SettingsState.accountSecurityAlerts.announce(text)
//
// A property is the holder the engine's scope has made, or null until the scope makes it;
// its signal follows the holder's making and disposal. Reading a property never makes a
// holder.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>

class QQmlEngine;
class QJSEngine;

Q_MOC_INCLUDE("features/settings/account_security_alerts.h")

namespace orlind::app {

class ScopeAnchor;
class AccountSecurityAlerts;

class SettingsFeatureState : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SettingsState)
  QML_SINGLETON

  Q_PROPERTY(orlind::app::AccountSecurityAlerts* accountSecurityAlerts READ accountSecurityAlerts
                 NOTIFY accountSecurityAlertsChanged)

 public:
  // The holders of the scope exposed to the anchor's engine, whichever it is now.
  explicit SettingsFeatureState(ScopeAnchor& anchor, QObject* parent = nullptr);
  // The engine's instance, following the scope exposed to it; every property is null
  // while none is.
  static SettingsFeatureState* create(QQmlEngine* engine, QJSEngine*);

  AccountSecurityAlerts* accountSecurityAlerts() const;

 signals:
  void accountSecurityAlertsChanged();

 private:
  QPointer<ScopeAnchor> _anchor;
};

}  // namespace orlind::app
