#pragma once
// A private session bus for a test, started and stopped by it, with the test's two
// connections to it; both close with the bus.
#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include "harness/qt_harness.h"

namespace orlind::testing {

class PrivateBus {
 public:
  PrivateBus() {
    _daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (!_daemon.waitForStarted(10000)) return;
    QmlHarness::waitFor([&] { return _daemon.canReadLine(); }, std::chrono::seconds(10));
    address = QString::fromUtf8(_daemon.readLine()).trimmed();
  }
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus("client");
    QDBusConnection::disconnectFromBus("server");
    _daemon.kill();
    _daemon.waitForFinished(5000);
  }
  QString address;
  // The test's two ends on the bus: the services it plays, and the app's side.
  QDBusConnection server() const { return QDBusConnection::connectToBus(address, "server"); }
  QDBusConnection client() const { return QDBusConnection::connectToBus(address, "client"); }

 private:
  QProcess _daemon;
};

}  // namespace orlind::testing
