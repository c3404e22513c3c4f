#pragma once

// The QML engine loads nothing from the network. Names, messages and other texts
// come from peers and the service; were one of them ever drawn as markup, an
// "<img src=http://...>" in it would tell its sender the reader's address and when
// they looked. Every request the engine makes for a URL that is not local (qrc:,
// file:, data:) is refused with an error reply, before any connection is made.

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <QUrl>
#include <atomic>
#include <memory>

class QQmlEngine;

namespace orlind::app {

// True for the schemes the engine may read: the app's resources, local files, data URLs.
bool isLocalUrl(const QUrl& url);

// Makes the engine's managers (one per thread that loads: the GUI thread, the image
// reader). Each answers a remote request with ContentAccessDenied, without a
// connection, and counts it.
class LocalOnlyNetworkAccessFactory : public QQmlNetworkAccessManagerFactory {
 public:
  QNetworkAccessManager* create(QObject* parent) override;
  // Remote requests refused so far, by every manager of this factory.
  int refusedCount() const { return _refused->load(); }

 private:
  // Shared with the managers, which may outlive the factory while the engine goes.
  std::shared_ptr<std::atomic<int>> _refused = std::make_shared<std::atomic<int>>(0);
};

class LocalOnlyNetworkAccessManager : public QNetworkAccessManager {
  Q_OBJECT
 public:
  LocalOnlyNetworkAccessManager(std::shared_ptr<std::atomic<int>> refused, QObject* parent)
      : QNetworkAccessManager(parent), _refused(std::move(refused)) {}

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                               QIODevice* outgoingData) override;

 private:
  std::shared_ptr<std::atomic<int>> _refused;
};

// Installs the factory on `engine`; call before anything the engine shows is loaded.
void refuseRemoteLoads(QQmlEngine& engine);

}  // namespace orlind::app
