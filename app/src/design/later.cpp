#include "design/later.h"

#include <QMetaObject>
#include <QtQml/qqmlinfo.h>

namespace orlind::app {

void Later::call(QObject* context, const QJSValue& function) const {
  if (!context || !function.isCallable()) {
    qmlWarning(this) << "Later.call needs a context object and a function";
    return;
  }
  // Queued on the context: a context deleted first takes the call with it.
  QMetaObject::invokeMethod(
      context,
      [context, function]() mutable {
        const QJSValue result = function.call();
        if (result.isError()) qmlWarning(context) << result.toString();
      },
      Qt::QueuedConnection);
}

}  // namespace orlind::app
