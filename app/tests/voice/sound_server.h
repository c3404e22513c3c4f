#pragma once

// A sound server of the test's own, started on a private socket, with a microphone the test
// chooses: a sine tone, or a source fed from a pipe that the test writes into (nothing comes
// from it until the test writes). A speaker plays into nothing.

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

namespace orlind::app::testing {

class SoundServer {
 public:
  enum class Microphone { tone, pipe };
  explicit SoundServer(const QString& dir, Microphone microphone = Microphone::tone)
      : _dir(dir), _microphone(microphone) {}
  ~SoundServer() {
    if (_fifo >= 0) ::close(_fifo);
    if (_process.state() == QProcess::NotRunning) return;
    _process.terminate();
    if (!_process.waitForFinished(5000)) _process.kill();
  }
  QString address() const { return "unix:" + _dir + "/native"; }
  // How many recording streams the server has open now, as its own client lists them.
  int recordingStreams() const {
    QProcess pactl;
    pactl.start(QStandardPaths::findExecutable("pactl"),
                {"-s", address(), "list", "short", "source-outputs"});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) return 0;
    const QByteArray listed = pactl.readAllStandardOutput().trimmed();
    return listed.isEmpty() ? 0 : static_cast<int>(listed.count('\n')) + 1;
  }
  bool start() {
    const QString program = QStandardPaths::findExecutable("pulseaudio");
    if (program.isEmpty()) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", _dir);
    env.insert("XDG_RUNTIME_DIR", _dir);
    _process.setProcessEnvironment(env);
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString source = _microphone == Microphone::tone
                               ? "module-sine-source source_name=microphone frequency=440"
                               : "module-pipe-source source_name=microphone file=" + fifo() +
                                     " format=s16le rate=16000 channels=1";
    _process.start(program,
                   {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                    "--disable-shm=yes", "--log-level=error", "-L",
                    "module-native-protocol-unix auth-anonymous=1 socket=" + _dir + "/native", "-L",
                    source, "-L", "module-null-sink sink_name=speaker"});
    return _process.waitForStarted(10000) &&
           QTest::qWaitFor([&] { return QFileInfo::exists(_dir + "/native"); }, 20000);
  }
  // The pipe microphone hears `pcm` (16-bit mono at 16 kHz) now; false when it cannot.
  bool speak(const QByteArray& pcm) {
    if (_fifo < 0) _fifo = ::open(QFile::encodeName(fifo()).constData(), O_WRONLY | O_NONBLOCK);
    return _fifo >= 0 &&
           ::write(_fifo, pcm.constData(), static_cast<size_t>(pcm.size())) == pcm.size();
  }

 private:
  QString fifo() const { return _dir + "/microphone.fifo"; }

  QString _dir;
  Microphone _microphone;
  QProcess _process;
  int _fifo = -1;
};

}  // namespace orlind::app::testing
