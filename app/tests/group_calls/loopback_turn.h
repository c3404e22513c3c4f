#pragma once

#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "calls/call_types.h"

namespace orlind::app::calls::testing {

// A TURN relay (coturn) of this test's own on loopback: long-term credentials made for the
// run, a free port, its configuration and database in a private folder, no system file.
class LoopbackTurn {
 public:
  QString user = QStringLiteral("u") + QString::number(QRandomGenerator::system()->generate64(), 36);
  QString password = QString::number(QRandomGenerator::system()->generate64(), 36) +
                     QString::number(QRandomGenerator::system()->generate64(), 36);
  quint16 port = 0;

  ~LoopbackTurn() {
    if (_process.state() != QProcess::NotRunning) {
      _process.terminate();
      if (!_process.waitForFinished(3000)) _process.kill();
      _process.waitForFinished(3000);
    }
  }
  // Empty when it answers STUN on its port; else why not.
  QString start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
    if (program.isEmpty()) return QStringLiteral("no turnserver here (scripts/setup installs coturn)");
    {
      QUdpSocket probe;
      if (!probe.bind(QHostAddress::LocalHost, 0)) return QStringLiteral("no free port");
      port = probe.localPort();
    }
    // The credentials go in a file only this user reads, never on a command line.
    QFile conf(_dir.filePath("turn.conf"));
    if (!conf.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write the configuration");
    conf.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QString text = QStringLiteral(
                             "listening-ip=127.0.0.1\nrelay-ip=127.0.0.1\nlistening-port=%1\n"
                             "min-port=%2\nmax-port=%3\nlt-cred-mech\nuser=%4:%5\nrealm=orlind.test\n"
                             "allow-loopback-peers\nno-tls\nno-dtls\nno-cli\nfingerprint\nverbose\n"
                             "db=%6\npidfile=%7\nlog-file=%8\nsimple-log\nno-stdout-log\n")
                             .arg(port)
                             .arg(50000 + port % 10000)
                             .arg(50000 + port % 10000 + 200)
                             .arg(user, password, _dir.filePath("turndb"), _dir.filePath("turn.pid"),
                                  _dir.filePath("turn.log"));
    conf.write(text.toUtf8());
    conf.close();
    _process.setProcessChannelMode(QProcess::MergedChannels);
    _process.start(program, {QStringLiteral("-c"), conf.fileName()});
    if (!_process.waitForStarted(5000)) return QStringLiteral("turnserver did not start");
    // Ready once a STUN binding request on its port is answered.
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    QByteArray request(20, '\0');
    request[1] = 0x01;
    const char cookie[] = {0x21, 0x12, char(0xA4), 0x42};
    request.replace(4, 4, QByteArray(cookie, 4));
    for (int i = 0; i < 100; ++i) {
      if (_process.state() == QProcess::NotRunning)
        return QStringLiteral("turnserver ended: ") + QString::fromUtf8(_process.readAll());
      socket.writeDatagram(request, QHostAddress::LocalHost, port);
      if (socket.waitForReadyRead(100)) {
        const QByteArray answer = socket.receiveDatagram().data();
        if (answer.size() >= 20 && answer[0] == 0x01 && answer[1] == 0x01) return {};
      }
    }
    return QStringLiteral("turnserver did not answer on its port");
  }
  IceServer server() const {
    return IceServer{{QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(port)}, user, password};
  }
  // A path in the relay's private folder, for files that go with it.
  QString filePath(const QString& name) const { return _dir.filePath(name); }
  // The relay's own log so far.
  QByteArray log() const {
    QFile f(_dir.filePath("turn.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // How many relayed addresses it has handed out so far.
  qsizetype allocations() const { return log().count("ALLOCATE processed, success"); }

 private:
  QTemporaryDir _dir;
  QProcess _process;
};

}  // namespace orlind::app::calls::testing
