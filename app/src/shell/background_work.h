#pragma once

// Heavy work off the UI thread: `work` runs on a worker of the global pool
// (it must touch no app state; what it needs is copied in) and its result is
// handed to `done` on the UI thread, only while `context` still exists.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <memory>

namespace orlind::app {

template <class T>
void inBackground(QObject* context, std::function<T()> work, std::function<void(T)> done) {
  QPointer<QObject> ctx(context);
  QThreadPool::globalInstance()->start(
      [ctx, work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<T>(work());
        // At exit the application may be gone already: nobody waits then.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [ctx = std::move(ctx), done = std::move(done), result] {
              if (ctx) done(std::move(*result));
            },
            Qt::QueuedConnection);
      });
}

}  // namespace orlind::app
