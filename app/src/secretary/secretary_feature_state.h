#pragma once

// The secretary's holders as QML sees them: one singleton of typed properties in
// Orlind.Secretary, so the feature's screens read them without the top module.
//
//   import Orlind.Secretary
//   property var live: SecretaryState.secretaryLive
//
// A property is the holder the engine's scope has made, or null until the scope makes it;
// its signal follows the holder's making and disposal. Reading a property never makes a
// holder.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>

class QQmlEngine;
class QJSEngine;

Q_MOC_INCLUDE("secretary/live_card.h")

namespace orlind::app {

class ScopeAnchor;
namespace secretary {
class SecretaryLiveModel;
}  // namespace secretary

class SecretaryFeatureState : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SecretaryState)
  QML_SINGLETON

  Q_PROPERTY(orlind::app::secretary::SecretaryLiveModel* secretaryLive READ secretaryLive NOTIFY
                 secretaryLiveChanged)

 public:
  // The holders of the scope exposed to the anchor's engine, whichever it is now.
  explicit SecretaryFeatureState(ScopeAnchor& anchor, QObject* parent = nullptr);
  // The engine's instance, following the scope exposed to it; every property is null
  // while none is.
  static SecretaryFeatureState* create(QQmlEngine* engine, QJSEngine*);

  secretary::SecretaryLiveModel* secretaryLive() const;

 signals:
  void secretaryLiveChanged();

 private:
  QPointer<ScopeAnchor> _anchor;
};

}  // namespace orlind::app
