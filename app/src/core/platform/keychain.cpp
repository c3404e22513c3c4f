#include "core/platform/keychain.h"

#include <qt6keychain/keychain.h>

#include <QMetaObject>
#include <QPointer>

namespace orlind::app {
namespace {

const QString kService = QStringLiteral("orlind");

// What the person can do about a failed job. A bus with no secret service on it, or no bus
// at all, comes back as "other" with the bus's own message, so that message decides.
KeychainFault faultOf(const QKeychain::Job& job) {
  switch (job.error()) {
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
  const QString text = job.errorString();
  for (const char* sign : {"org.freedesktop.secrets", "D-Bus", "DBus", "dbus"}) {
    if (text.contains(QLatin1String(sign))) return KeychainFault::missing;
  }
  if (text.contains(QLatin1String("locked"), Qt::CaseInsensitive)) return KeychainFault::locked;
  return KeychainFault::other;
}

KeychainResult failure(const QKeychain::Job& job) {
  return {false, {}, job.errorString(), faultOf(job)};
}

class SystemKeychain final : public Keychain {
 public:
  void read(const QString& key, QObject* context, Done done) override {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [done = std::move(done)](QKeychain::Job* j) {
                       auto* readJob = static_cast<QKeychain::ReadPasswordJob*>(j);
                       if (j->error() == QKeychain::NoError) {
                         done({true, readJob->textData(), {}});
                       } else if (j->error() == QKeychain::EntryNotFound) {
                         done({true, {}, {}});
                       } else {
                         done(failure(*j));
                       }
                     });
    job->start();
  }

  void write(const QString& key, const QString& value, QObject* context, Done done) override {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [done = std::move(done)](QKeychain::Job* j) {
                       if (j->error() == QKeychain::NoError) {
                         done({true, {}, {}});
                       } else {
                         done(failure(*j));
                       }
                     });
    job->start();
  }

  void remove(const QString& key, QObject* context, Done done) override {
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(
        job, &QKeychain::Job::finished, context, [done = std::move(done)](QKeychain::Job* j) {
          if (j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound) {
            done({true, {}, {}});
          } else {
            done(failure(*j));
          }
        });
    job->start();
  }
};

}  // namespace

std::unique_ptr<Keychain> systemKeychain() {
  return std::make_unique<SystemKeychain>();
}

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
