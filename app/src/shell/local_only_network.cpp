#include "shell/local_only_network.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QQmlEngine>

namespace orlind::app {

bool isLocalUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == u"qrc" || scheme == u"file" || scheme == u"data";
}

namespace {

// Finishes at once with "access denied" and no data.
class RefusedReply final : public QNetworkReply {
 public:
  RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QObject* parent)
      : QNetworkReply(parent) {
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    open(QIODevice::ReadOnly);
    setError(ContentAccessDenied, QStringLiteral("remote content is not loaded"));
    setFinished(true);
    // The caller connects after this returns: report on the next turn of the loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
          emit errorOccurred(ContentAccessDenied);
          emit finished();
        },
        Qt::QueuedConnection);
  }
  void abort() override {}
  qint64 bytesAvailable() const override { return 0; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
};

}  // namespace

QNetworkReply* LocalOnlyNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                            QIODevice* outgoingData) {
  if (isLocalUrl(request.url())) return QNetworkAccessManager::createRequest(op, request, outgoingData);
  ++*_refused;
  return new RefusedReply(op, request, this);
}

QNetworkAccessManager* LocalOnlyNetworkAccessFactory::create(QObject* parent) {
  return new LocalOnlyNetworkAccessManager(_refused, parent);
}

void refuseRemoteLoads(QQmlEngine& engine) {
  // The engine does not own its factory: it goes when the engine has gone.
  if (dynamic_cast<LocalOnlyNetworkAccessFactory*>(engine.networkAccessManagerFactory())) return;
  auto* factory = new LocalOnlyNetworkAccessFactory;
  engine.setNetworkAccessManagerFactory(factory);
  QObject::connect(&engine, &QObject::destroyed, [factory] { delete factory; });
}

}  // namespace orlind::app
