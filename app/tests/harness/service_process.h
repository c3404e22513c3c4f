#pragma once
// The test service as a child process, spoken to by lines; every read is bounded. It
// prints a few lines about itself, then "ready"; it ends when its input closes.
#include <QProcess>
#include <QString>
#include <QStringList>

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

}  // namespace orlind::testing
