#pragma once

// A function of QML run at the next turn of the event loop, after what the
// caller is doing has finished (a menu closing, a field becoming visible). It
// runs once, and not at all when `context` is gone by then. The typed door for
// QML code, whose checker cannot see Qt.callLater as a method.

#include <QJSValue>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orlind::app {

class Later : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;

  Q_INVOKABLE void call(QObject* context, const QJSValue& function) const;
};

}  // namespace orlind::app
