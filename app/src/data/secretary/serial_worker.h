#pragma once

// A thread of its own for blocking jobs (recognition, synthesis), run one at a time in the
// order asked; destroying the worker waits for the job it runs and drops the rest.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QThread;

namespace orlind::app::secretary {

// One thread that runs blocking jobs in order and hands each result back to the thread
// that made the worker.
class SerialWorker {
 public:
  explicit SerialWorker(const QString& name);
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // `job` runs on the worker; `deliver` (optional) later on the owner's thread.
  void post(std::function<void()> job);
  template <class T>
  void ask(std::function<T()> job, std::function<void(T)> deliver) {
    QObject* home = _home.get();
    post([home, job = std::move(job), deliver = std::move(deliver)]() mutable {
      T result = job();
      QMetaObject::invokeMethod(
          home,
          [deliver = std::move(deliver), result = std::move(result)]() mutable {
            if (deliver) deliver(std::move(result));
          },
          Qt::QueuedConnection);
    });
  }

 private:
  std::unique_ptr<QObject> _home;  // lives on the owner's thread
  std::unique_ptr<QThread> _thread;
  QObject* _runner = nullptr;  // lives on the worker thread
};

}  // namespace orlind::app::secretary
