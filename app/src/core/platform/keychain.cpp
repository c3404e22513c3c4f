#include "core/platform/keychain.h"

#include <qt6keychain/keychain.h>

#include <QMetaObject>
#include <QPointer>

namespace orlind::app {
namespace {

const QString kService = QStringLiteral("orlind");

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
                         done({false, {}, j->errorString()});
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
                         done({false, {}, j->errorString()});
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
            done({false, {}, j->errorString()});
          }
        });
    job->start();
  }
};

}  // namespace

std::unique_ptr<Keychain> systemKeychain() {
  return std::make_unique<SystemKeychain>();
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
    return answer(context, std::move(done), {false, {}, QStringLiteral("keychain locked")});
  answer(context, std::move(done), {true, items.value(key), {}});
}

void MemoryKeychain::write(const QString& key, const QString& value, QObject* context, Done done) {
  ++writes;
  if (writeMode == Mode::silent) return;
  if (writeMode == Mode::fail)
    return answer(context, std::move(done), {false, {}, QStringLiteral("keychain locked")});
  items.insert(key, value);
  answer(context, std::move(done), {true, {}, {}});
}

void MemoryKeychain::remove(const QString& key, QObject* context, Done done) {
  ++removes;
  if (writeMode == Mode::silent) return;
  if (writeMode == Mode::fail)
    return answer(context, std::move(done), {false, {}, QStringLiteral("keychain locked")});
  items.remove(key);
  answer(context, std::move(done), {true, {}, {}});
}

}  // namespace orlind::app
