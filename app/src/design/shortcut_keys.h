#pragma once

// The platform's standard shortcuts the app's Shortcut items use, as values for
// their `sequences`: each list holds the standard key, which the Shortcut turns
// into every key sequence the platform binds to it, as `[StandardKey.Back]`
// would. QML's checker cannot resolve the StandardKey enum itself.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orlind::app {

class ShortcutKeys : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QVariantList back READ back CONSTANT)
  Q_PROPERTY(QVariantList find READ find CONSTANT)
 public:
  using QObject::QObject;

  QVariantList back() const;
  QVariantList find() const;
};

}  // namespace orlind::app
