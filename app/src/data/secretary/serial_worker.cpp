#include "data/secretary/serial_worker.h"

#include <QThread>

namespace orlind::app::secretary {

SerialWorker::SerialWorker(const QString& name)
    : _home(std::make_unique<QObject>()), _thread(std::make_unique<QThread>()) {
  _thread->setObjectName(name.left(15));
  _runner = new QObject;
  _runner->moveToThread(_thread.get());
  QObject::connect(_thread.get(), &QThread::finished, _runner, &QObject::deleteLater);
  _thread->start();
}

SerialWorker::~SerialWorker() {
  // The job that runs now finishes; the ones queued behind it are dropped with the
  // runner, and answers not yet delivered go with `_home`.
  _thread->quit();
  _thread->wait();
  _runner = nullptr;
}

void SerialWorker::post(std::function<void()> job) {
  if (!_runner) return;
  QMetaObject::invokeMethod(_runner, std::move(job), Qt::QueuedConnection);
}

}  // namespace orlind::app::secretary
