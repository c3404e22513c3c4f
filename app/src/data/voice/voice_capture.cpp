// The platform's capture: the media recorder writes the file, and a level meter of its own
// reads the same input for the level trace. The sound server keeps a record stream open for
// as long as the capture session has an input, recording or not: the input goes as soon as a
// take ends or fails, so the microphone is in use only while a take runs.

#include <gst/gst.h>

#include <QAudioInput>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QTimer>
#include <QUrl>
#include <vector>

#include "data/media/gst_start.h"
#include "data/voice/voice.h"
#include "data/voice/voice_level_meter.h"

namespace orlind::app {
namespace {

class PlatformVoiceCapture : public VoiceCapture {
 public:
  static constexpr int kReportMs = 50;

  explicit PlatformVoiceCapture(MicrophoneLookup lookup) : _lookup(std::move(lookup)) {}
  ~PlatformVoiceCapture() override {
    release();
    _retired.clear();
  }

  bool supportsWav() const override {
    QMediaFormat f(QMediaFormat::Wave);
    return f.isSupported(QMediaFormat::Encode);
  }
  // This desktop asks no permission for the microphone. A computer without one is told
  // apart when the take starts ("no microphone"), so the person reads that the microphone
  // is not available rather than that a permission is missing.
  bool hasPermission() const override { return true; }
  bool reportsLevels() const override { return _meter != nullptr; }

  void start(const VoiceProfile& p, const QString& path,
             std::function<void(QString)> done) override {
    // A start after a refused profile begins afresh.
    release();
    const std::optional<QAudioDevice> device = _lookup ? _lookup() : std::nullopt;
    if (!device) return done(QStringLiteral("no microphone"));
    QMediaFormat format(p.encoder == VoiceRecorderEncoder::Wav    ? QMediaFormat::Wave
                        : p.encoder == VoiceRecorderEncoder::Opus ? QMediaFormat::Ogg
                                                                  : QMediaFormat::Mpeg4Audio);
    format.setAudioCodec(p.encoder == VoiceRecorderEncoder::Wav    ? QMediaFormat::AudioCodec::Wave
                         : p.encoder == VoiceRecorderEncoder::Opus ? QMediaFormat::AudioCodec::Opus
                                                                   : QMediaFormat::AudioCodec::AAC);
    if (!format.isSupported(QMediaFormat::Encode))
      return done(QStringLiteral("format not supported"));
    _device = *device;
    ++_take;
    _input = std::make_unique<QAudioInput>(_device);
    _session.setAudioInput(_input.get());
    _recorder = std::make_unique<QMediaRecorder>();
    _session.setRecorder(_recorder.get());
    _recorder->setMediaFormat(format);
    _recorder->setAudioBitRate(p.bitRate);
    _recorder->setAudioSampleRate(p.sampleRate);
    _recorder->setAudioChannelCount(1);
    _recorder->setQuality(QMediaRecorder::NormalQuality);
    _recorder->setOutputLocation(QUrl::fromLocalFile(path));
    _path = path;
    auto pending = std::make_shared<std::function<void(QString)>>(std::move(done));
    QObject::connect(_recorder.get(), &QMediaRecorder::recorderStateChanged, _recorder.get(),
                     [this, pending](QMediaRecorder::RecorderState s) {
                       if (s == QMediaRecorder::RecordingState && *pending) {
                         meter();
                         std::exchange(*pending, nullptr)(QString());
                       }
                       if (s != QMediaRecorder::StoppedState) return;
                       // The file is complete only now.
                       const QString out = _recorder->actualLocation().toLocalFile();
                       const QString file = out.isEmpty() ? _path : out;
                       releaseLater();
                       if (std::exchange(_discard, false)) QFile::remove(file);
                       if (_stopDone) {
                         std::exchange(_stopDone, nullptr)(out.isEmpty()
                                                               ? std::optional<QString>()
                                                               : std::optional<QString>(out));
                       }
                     });
    QObject::connect(_recorder.get(), &QMediaRecorder::errorOccurred, _recorder.get(),
                     [this, pending](QMediaRecorder::Error, const QString& text) {
                       if (*pending) {
                         releaseLater();
                         return std::exchange(*pending, nullptr)(text);
                       }
                       if (_stopDone) {
                         releaseLater();
                         std::exchange(_stopDone, nullptr)(std::unexpected(text));
                       }
                     });
    _recorder->record();
  }

  void stop(std::function<void(std::expected<std::optional<QString>, QString>)> done) override {
    _meter.reset();
    if (!_recorder || _recorder->recorderState() == QMediaRecorder::StoppedState) {
      release();
      return done(std::optional<QString>());
    }
    _stopDone = std::move(done);
    _recorder->stop();
  }

  void cancel() override {
    _meter.reset();
    _stopDone = nullptr;
    if (!_recorder) return;
    if (_recorder->recorderState() == QMediaRecorder::StoppedState) {
      const QString out = _recorder->actualLocation().toLocalFile();
      release();
      QFile::remove(out.isEmpty() ? _path : out);
      return;
    }
    _discard = true;
    _recorder->stop();
  }

 private:
  // The peak of each 50 ms of the input, in dBFS. A source the media library does not list
  // (a sound server started after it read its list) is the server's default source.
  void meter() {
    _meter = VoiceLevelMeter::start(_device.isNull() ? QString() : QString::fromUtf8(_device.id()),
                                    kReportMs, [this](double dbfs) {
                                      if (onAmplitude) onAmplitude(dbfs);
                                    });
  }

  // Lets the microphone go. The recorder and the input may be the ones whose signal is being
  // handled (a start made again from a refused one's answer): they are deleted on the next
  // turn, or with the capture.
  void release() {
    _meter.reset();
    if (!_recorder && !_input) return;
    _session.setRecorder(nullptr);
    _session.setAudioInput(nullptr);
    if (_recorder) {
      _recorder->disconnect();
      _retired.push_back(std::move(_recorder));
    }
    if (_input) _retired.push_back(std::move(_input));
    QTimer::singleShot(0, &_session, [this] { _retired.clear(); });
  }
  // The same from the recorder's own signal, on the next turn: the session is not taken apart
  // under the recorder that tells of its end. A take started meanwhile is left alone.
  void releaseLater() {
    _meter.reset();
    QTimer::singleShot(0, &_session, [this, take = _take] {
      if (take == _take) release();
    });
  }

  MicrophoneLookup _lookup;
  QAudioDevice _device;
  QMediaCaptureSession _session;
  std::unique_ptr<QAudioInput> _input;
  std::unique_ptr<QMediaRecorder> _recorder;
  std::vector<std::unique_ptr<QObject>> _retired;
  std::unique_ptr<VoiceLevelMeter> _meter;
  std::function<void(std::expected<std::optional<QString>, QString>)> _stopDone;
  QString _path;
  bool _discard = false;
  // Counts the takes started, so that a late release leaves a newer one alone.
  int _take = 0;
};

// Whether the sound server has a source now, asked afresh: a monitor that is
// not started probes its providers on every call.
bool soundServerHasSource() {
  if (!startGstreamer()) return false;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
  GList* list = gst_device_monitor_get_devices(monitor);
  const bool found = list != nullptr;
  g_list_free_full(list, gst_object_unref);
  gst_object_unref(monitor);
  return found;
}

}  // namespace

std::optional<QAudioDevice> platformMicrophone() {
  const QAudioDevice listed = QMediaDevices::defaultAudioInput();
  if (!listed.isNull()) return listed;
  if (soundServerHasSource()) return QAudioDevice();
  return std::nullopt;
}

std::unique_ptr<VoiceCapture> makePlatformVoiceCapture(MicrophoneLookup lookup) {
  return std::make_unique<PlatformVoiceCapture>(std::move(lookup));
}

}  // namespace orlind::app
