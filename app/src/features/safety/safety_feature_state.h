#pragma once

// The safety's holders and the lock screen's way back in as QML sees them: one singleton
// of typed properties in Orlind.Safety, so the feature's screens read them without the top
// module.
//
//   import Orlind.Safety
//   SafetyState.safetyServices.safetyLocation(chatId, true)
//
// A property is the holder the engine's scope has made, or null until the scope makes it;
// its signal follows the holder's making and disposal. Reading a property never makes a
// holder.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>

class QQmlEngine;
class QJSEngine;

Q_MOC_INCLUDE("features/safety/peer_trust.h")
Q_MOC_INCLUDE("features/safety/safety_screens.h")
Q_MOC_INCLUDE("data/app_lock_recovery.h")

namespace orlind::app {

class ScopeAnchor;
class AppLockRecovery;
class SafetyScreenServices;
class SafetyServices;

class SafetyFeatureState : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SafetyState)
  QML_SINGLETON

  Q_PROPERTY(
      orlind::app::SafetyServices* safetyServices READ safetyServices NOTIFY safetyServicesChanged)
  Q_PROPERTY(orlind::app::SafetyScreenServices* safetyScreenServices READ safetyScreenServices
                 NOTIFY safetyScreenServicesChanged)
  Q_PROPERTY(orlind::app::AppLockRecovery* appLockRecovery READ appLockRecovery NOTIFY
                 appLockRecoveryChanged)

 public:
  // The holders of the scope exposed to the anchor's engine, whichever it is now.
  explicit SafetyFeatureState(ScopeAnchor& anchor, QObject* parent = nullptr);
  // The engine's instance, following the scope exposed to it; every property is null
  // while none is.
  static SafetyFeatureState* create(QQmlEngine* engine, QJSEngine*);

  SafetyServices* safetyServices() const;
  SafetyScreenServices* safetyScreenServices() const;
  AppLockRecovery* appLockRecovery() const;

 signals:
  void safetyServicesChanged();
  void safetyScreenServicesChanged();
  void appLockRecoveryChanged();

 private:
  QPointer<ScopeAnchor> _anchor;
};

}  // namespace orlind::app
