// The platform's capture: the media recorder writes the file, and a second
// reader of the same input measures its loudness for the level trace.

#include <QAudioInput>
#include <QAudioSource>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>
#include <cmath>
#include <gst/gst.h>

#include "data/media/gst_start.h"
#include "data/voice/voice.h"

namespace orlind::app {
namespace {

class PlatformVoiceCapture : public VoiceCapture {
 public:
  static constexpr int kReportMs = 50;

  explicit PlatformVoiceCapture(MicrophoneLookup lookup) : _lookup(std::move(lookup)) {}

  bool supportsWav() const override {
    QMediaFormat f(QMediaFormat::Wave);
    return f.isSupported(QMediaFormat::Encode);
  }
  // This desktop asks no permission for the microphone. A computer without one is told
  // apart when the take starts ("no microphone"), so the person reads that the microphone
  // is not available rather than that a permission is missing.
  bool hasPermission() const override { return true; }

  void start(const VoiceProfile& p, const QString& path, std::function<void(QString)> done) override {
    const std::optional<QAudioDevice> device = _lookup ? _lookup() : std::nullopt;
    if (!device) return done(QStringLiteral("no microphone"));
    _device = *device;
    _input = std::make_unique<QAudioInput>(_device);
    _session.setAudioInput(_input.get());
    _recorder = std::make_unique<QMediaRecorder>();
    _session.setRecorder(_recorder.get());
    QMediaFormat format(p.encoder == VoiceRecorderEncoder::Wav ? QMediaFormat::Wave
                        : p.encoder == VoiceRecorderEncoder::Opus ? QMediaFormat::Ogg
                                                                  : QMediaFormat::Mpeg4Audio);
    format.setAudioCodec(p.encoder == VoiceRecorderEncoder::Wav    ? QMediaFormat::AudioCodec::Wave
                         : p.encoder == VoiceRecorderEncoder::Opus ? QMediaFormat::AudioCodec::Opus
                                                                   : QMediaFormat::AudioCodec::AAC);
    if (!format.isSupported(QMediaFormat::Encode)) return done(QStringLiteral("format not supported"));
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
                         std::exchange(*pending, nullptr)(QString());
                         meter();
                       }
                       if (s == QMediaRecorder::StoppedState && _discard) {
                         // A cancelled take: its file is complete only now.
                         _discard = false;
                         const QString out = _recorder->actualLocation().toLocalFile();
                         QFile::remove(out.isEmpty() ? _path : out);
                       }
                       if (s == QMediaRecorder::StoppedState && _stopDone) {
                         const QString out = _recorder->actualLocation().toLocalFile();
                         std::exchange(_stopDone, nullptr)(
                             out.isEmpty() ? std::optional<QString>() : std::optional<QString>(out));
                       }
                     });
    QObject::connect(_recorder.get(), &QMediaRecorder::errorOccurred, _recorder.get(),
                     [this, pending](QMediaRecorder::Error, const QString& text) {
                       if (*pending) return std::exchange(*pending, nullptr)(text);
                       if (_stopDone) std::exchange(_stopDone, nullptr)(std::unexpected(text));
                     });
    _recorder->record();
  }

  void stop(std::function<void(std::expected<std::optional<QString>, QString>)> done) override {
    _meter.reset();
    if (!_recorder || _recorder->recorderState() == QMediaRecorder::StoppedState) {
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
      QFile::remove(out.isEmpty() ? _path : out);
      return;
    }
    _discard = true;
    _recorder->stop();
  }

 private:
  // Peak of each 50 ms of the input, in dBFS.
  void meter() {
    // A source the media library does not list is one its own audio reader
    // has no connection for: the take goes on without a level trace.
    if (_device.isNull()) return;
    QAudioFormat f;
    f.setSampleRate(16000);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    _meter = std::make_unique<QAudioSource>(_device, f);
    QIODevice* io = _meter->start();
    if (!io) return;
    QObject::connect(io, &QIODevice::readyRead, _meter.get(), [this, io] {
      const QByteArray pcm = io->readAll();
      const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
      for (qsizetype i = 0; i < pcm.size() / 2; ++i) {
        _peak = std::max(_peak, std::abs(static_cast<int>(s[i])));
        if (++_count == 16000 * kReportMs / 1000) {
          const double db = _peak == 0 ? -160.0 : 20.0 * std::log10(_peak / 32768.0);
          _peak = 0;
          _count = 0;
          if (onAmplitude) onAmplitude(db);
        }
      }
    });
  }

  MicrophoneLookup _lookup;
  QAudioDevice _device;
  QMediaCaptureSession _session;
  std::unique_ptr<QAudioInput> _input;
  std::unique_ptr<QMediaRecorder> _recorder;
  std::unique_ptr<QAudioSource> _meter;
  std::function<void(std::expected<std::optional<QString>, QString>)> _stopDone;
  QString _path;
  bool _discard = false;
  int _peak = 0;
  int _count = 0;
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
