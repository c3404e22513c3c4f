#pragma once
// The test service as a child process, spoken to by lines; every read is bounded. It
// prints a few lines about itself, then "ready"; it ends when its input closes.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace orlind::testing {

class ServiceProcess {
 public:
  ServiceProcess(const QString& program, const QStringList& args) {
    _process.start(program, args);
    if (!_process.waitForStarted(30000)) return;
    while (auto line = readLine()) {
      const QStringList words = line->split(QLatin1Char(' '));
      if (words[0] == QLatin1String("ready")) {
        _ready = true;
        return;
      }
      _startLines.push_back(words);
    }
  }
  ~ServiceProcess() {
    _process.closeWriteChannel();
    if (!_process.waitForFinished(30000)) _process.kill();
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  bool ready() const { return _ready; }
  // What the service printed before "ready", each line split into words.
  const QList<QStringList>& startLines() const { return _startLines; }
  // The second word of the first start line whose first word is `key`, or empty.
  QString value(const QString& key) const {
    for (const QStringList& words : _startLines)
      if (words.size() > 1 && words[0] == key) return words[1];
    return {};
  }
  std::optional<QString> ask(const QString& command) {
    _process.write((command + QLatin1Char('\n')).toUtf8());
    return readLine();
  }

 private:
  std::optional<QString> readLine() {
    while (!_process.canReadLine()) {
      if (!_process.waitForReadyRead(60000)) return std::nullopt;
    }
    return QString::fromUtf8(_process.readLine()).trimmed();
  }

  QProcess _process;
  bool _ready = false;
  QList<QStringList> _startLines;
};

// A device the service registered at start ("device <phone> <user> <id> <token>").
struct ServiceDevice {
  QString phone, userId, token;
  std::uint32_t deviceId = 0;
  QString address() const { return userId + QLatin1Char(' ') + QString::number(deviceId); }
};

// The service started with accounts for `phones`, each with one registered device.
class AccountsService : public ServiceProcess {
 public:
  AccountsService(const QString& program, const QStringList& phones)
      : ServiceProcess(program, phones),
        httpUrl(value(QStringLiteral("http"))),
        signingKey(value(QStringLiteral("signing-key"))) {
    for (const QStringList& words : startLines())
      if (words[0] == QLatin1String("device") && words.size() > 4)
        devices.push_back({words[1], words[2], words[4], words[3].toUInt()});
  }
#ifdef ORLIND_E2E_SERVICE
  // The service program the test was built with.
  explicit AccountsService(const QStringList& phones)
      : AccountsService(QStringLiteral(ORLIND_E2E_SERVICE), phones) {}
#endif

  // Every call goes to the plain HTTP address, which also carries the messaging session,
  // as a real server URL does.
  const QString httpUrl, signingKey;
  QList<ServiceDevice> devices;
};

}  // namespace orlind::testing
