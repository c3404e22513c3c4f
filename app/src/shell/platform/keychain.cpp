#include "shell/platform/keychain.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>

namespace orlind::app {
namespace {

const QString kService = QStringLiteral("orlind");

}  // namespace

// What the person can do about a failed job. A bus with no secret service on it, or no bus
// at all, comes back as "other" with the bus's own message, so that message decides; the
// platform's status for a locked device comes only in the text, whatever the code.
KeychainFault keychainFaultOf(int libraryError, const QString& text) {
  if (text.contains(QLatin1String("-25308"))) return KeychainFault::deviceLocked;
  switch (static_cast<QKeychain::Error>(libraryError)) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
      return KeychainFault::none;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
      return KeychainFault::locked;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
      return KeychainFault::missing;
    default:
      break;
  }
  for (const char* sign : {"org.freedesktop.secrets", "D-Bus", "DBus", "dbus"}) {
    if (text.contains(QLatin1String(sign))) return KeychainFault::missing;
  }
  if (text.contains(QLatin1String("locked"), Qt::CaseInsensitive)) return KeychainFault::locked;
  return KeychainFault::other;
}

namespace {

KeychainResult failure(const QKeychain::Job& job) {
  return {false, {}, job.errorString(), keychainFaultOf(job.error(), job.errorString())};
}

// Every job of the process runs on this one thread. The library queues its jobs process-wide
// and answers each from the event loop of the thread that started it: with a loop of its own
// the keychain answers while the interface thread is busy (making the screens at start-up),
// and the jobs keep the order they were asked in. The thread ends with the application.
std::function<void()>& answerHook() {
  static std::function<void()> hook;
  return hook;
}

QThread* keychainThread() {
  static QThread* const thread = [] {
    auto* t = new QThread;
    t->setObjectName(QStringLiteral("orlind-keychain"));
    return t;
  }();
  if (!thread->isRunning()) {
    thread->start();
    qAddPostRoutine([] {
      thread->quit();
      thread->wait(QDeadlineTimer(5000));
    });
  }
  return thread;
}

// Runs `job` on the keychain's thread. Its result is taken there, while the job lives; `done`
// gets it later on the caller's thread, only while `context` lives.
void runJob(QKeychain::Job* job, QObject* context, std::function<KeychainResult(QKeychain::Job&)> resultOf,
            Keychain::Done done) {
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  auto result = std::make_shared<KeychainResult>();
  job->moveToThread(keychainThread());
  QObject::connect(
      job, &QKeychain::Job::finished, job,
      [result, resultOf = std::move(resultOf)](QKeychain::Job* j) {
        *result = resultOf(*j);
        if (answerHook()) answerHook()();
      },
      Qt::DirectConnection);
  QObject::connect(
      job, &QKeychain::Job::finished, context, [result, done = std::move(done)] { done(*result); },
      Qt::QueuedConnection);
  job->start();
}

class SystemKeychain final : public Keychain {
 public:
  void read(const QString& key, QObject* context, Done done) override {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    runJob(
        job, context,
        [](QKeychain::Job& j) -> KeychainResult {
          if (j.error() == QKeychain::NoError) return {true, static_cast<QKeychain::ReadPasswordJob&>(j).textData(), {}};
          if (j.error() == QKeychain::EntryNotFound) return {true, {}, {}};
          return failure(j);
        },
        std::move(done));
  }

  void write(const QString& key, const QString& value, QObject* context, Done done) override {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(key);
    job->setTextData(value);
    runJob(
        job, context,
        [](QKeychain::Job& j) -> KeychainResult {
          if (j.error() == QKeychain::NoError) return {true, {}, {}};
          return failure(j);
        },
        std::move(done));
  }

  void remove(const QString& key, QObject* context, Done done) override {
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(key);
    runJob(
        job, context,
        [](QKeychain::Job& j) -> KeychainResult {
          if (j.error() == QKeychain::NoError || j.error() == QKeychain::EntryNotFound) return {true, {}, {}};
          return failure(j);
        },
        std::move(done));
  }
};

}  // namespace

std::unique_ptr<Keychain> systemKeychain() {
  return std::make_unique<SystemKeychain>();
}

void setSystemKeychainAnswerHookForTests(std::function<void()> hook) { answerHook() = std::move(hook); }

KeychainResult MemoryKeychain::lockedResult() {
  return {false, {}, QStringLiteral("keychain locked"), KeychainFault::locked};
}

void MemoryKeychain::answer(QObject* context, Done done, KeychainResult result) {
  QMetaObject::invokeMethod(
      context, [done = std::move(done), result = std::move(result)] { done(result); },
      Qt::QueuedConnection);
}

void MemoryKeychain::read(const QString& key, QObject* context, Done done) {
  ++reads;
  if (readMode == Mode::silent) return;
  if (readMode == Mode::fail)
    return answer(context, std::move(done), lockedResult());
  answer(context, std::move(done), {true, items.value(key), {}});
}

void MemoryKeychain::write(const QString& key, const QString& value, QObject* context, Done done) {
  ++writes;
  if (writeMode == Mode::silent) return;
  if (writeMode == Mode::fail)
    return answer(context, std::move(done), lockedResult());
  items.insert(key, value);
  answer(context, std::move(done), {true, {}, {}});
}

void MemoryKeychain::remove(const QString& key, QObject* context, Done done) {
  ++removes;
  if (writeMode == Mode::silent) return;
  if (writeMode == Mode::fail)
    return answer(context, std::move(done), lockedResult());
  items.remove(key);
  answer(context, std::move(done), {true, {}, {}});
}

}  // namespace orlind::app
