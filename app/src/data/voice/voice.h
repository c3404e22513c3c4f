#pragma once

// Voice notes: the recording profiles chosen by the link, the recorder over
// the platform's capture, the take's waveform, the checks of voice files and
// the send of a take.

#include <QAudioDevice>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "shell/simulation_clock.h"
#include "data/messaging/media_types.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"
#include "data/voice/voice_audio_session.h"
#include "data/voice/voice_codec.h"

namespace orlind::app {

class MediaPort;

enum class VoiceLink { Good, Poor, VeryPoor, VeryWeak };
enum class VoiceEncoders { Opus, AacHigh, Aac, Engine };
enum class VoiceRecorderEncoder { Opus, AacLc, Wav };

QString voiceLinkName(VoiceLink l);  // "good", "poor", "veryPoor", "veryWeak"

struct VoiceProfile {
  VoiceRecorderEncoder encoder = VoiceRecorderEncoder::AacLc;
  int bitRate = 0;
  int sampleRate = 0;
  QString mimeType;
  QString extension;
  std::optional<int> engineBitRate;
  // The extension follows from the MIME type.
  bool operator==(const VoiceProfile& o) const {
    return encoder == o.encoder && bitRate == o.bitRate && sampleRate == o.sampleRate &&
           mimeType == o.mimeType && engineBitRate == o.engineBitRate;
  }
  // "aacLc 32 kbit/s 16 kHz", or "engine Opus 24 kbit/s 16 kHz".
  QString text() const;
};

// The encoder set this desktop's recorder offers.
inline constexpr VoiceEncoders kPlatformVoiceEncoders = VoiceEncoders::Aac;
VoiceProfile voiceProfileFor(VoiceLink link, VoiceEncoders set);

// The link class of a take: very weak beats very slow beats slow.
VoiceLink voiceLinkFor(bool veryWeakLink, LinkSpeed upload, LinkSpeed chat);

struct VoiceTake {
  QString path;
  QString mimeType;
  int durationMs = 0;
  std::vector<int> waveform;  // 64 bars 0..255
  bool silent = false;
  bool operator==(const VoiceTake&) const = default;
};

// What a finished take's file holds: its length, its loudest sample and the peak of each
// 50 ms (all in dBFS), read by decoding it; none when it cannot be decoded.
struct VoiceFileSound {
  int durationMs = 0;
  double peakDbfs = -160.0;
  std::vector<double> levels;
};
std::optional<VoiceFileSound> measureVoiceFile(const QString& path);

// The 64-bar waveform of a take's levels (each 0..1).
std::vector<int> waveformOf(const std::vector<double>& levels);
// (dBFS + 60) / 60 clamped to 0..1.
double levelOfDbfs(double dbfs);

// "OggS" or the EBML magic of WebM at the start of the file.
bool isOpusFile(const QString& path);

// A file that claims to be a voice note, looked at before it is sent or handed
// to the platform's player: an error text when it cannot be one (empty, not
// audio, a truncated Ogg stream, a WAV without samples).
std::expected<void, QString> checkVoiceFile(const QString& path);

// Errors of recording and of starting playback.
enum class VoiceErrorKind { AudioBusyByCall, StartCancelled, Failed };
struct VoiceError {
  VoiceErrorKind kind = VoiceErrorKind::Failed;
  QString message;
  static VoiceError busy() { return {VoiceErrorKind::AudioBusyByCall, QStringLiteral("AudioBusyByCall")}; }
  static VoiceError cancelled() {
    return {VoiceErrorKind::StartCancelled, QStringLiteral("voice recording cancelled while starting")};
  }
  static VoiceError failed(QString m) { return {VoiceErrorKind::Failed, std::move(m)}; }
};

// The folder of voice takes and decoded notes: a folder of the user's own
// (0700) in the temporary folder, so other local users cannot read them.
// Empty when it cannot be made safely.
QString privateVoiceFolder(const QString& name);

// The platform's audio recorder for one take. Start and stop may answer
// later; amplitude reports (dBFS) come through `onAmplitude` while recording.
class VoiceCapture {
 public:
  virtual ~VoiceCapture() = default;
  virtual bool supportsWav() const = 0;
  virtual bool hasPermission() const = 0;
  // Empty error text on success.
  virtual void start(const VoiceProfile& profile, const QString& path,
                     std::function<void(QString error)> done) = 0;
  // The recorded file's path, or none when nothing was recorded; an error text otherwise.
  virtual void stop(std::function<void(std::expected<std::optional<QString>, QString>)> done) = 0;
  // Ends the recording and deletes its file.
  virtual void cancel() = 0;
  // Whether amplitude reports come while it records: without them, that none came says nothing.
  virtual bool reportsLevels() const { return true; }
  std::function<void(double dbfs)> onAmplitude;
};
using VoiceCaptureFactory = std::function<std::unique_ptr<VoiceCapture>()>;

// The microphone to record from, looked for when a take starts; none when
// there is none. A device that is null stands for the sound server's default
// source, found after the media library read its list of inputs.
using MicrophoneLookup = std::function<std::optional<QAudioDevice>()>;
// The media library's default input, or, when it lists none, whether the
// sound server has a source now: the library reads its list once, so a sound
// server that starts later is found only by asking it again.
std::optional<QAudioDevice> platformMicrophone();

// The platform's capture: the microphone `lookup` finds, through the media recorder.
std::unique_ptr<VoiceCapture> makePlatformVoiceCapture(MicrophoneLookup lookup = platformMicrophone);

// Records takes, one at a time, on the event loop.
class VoiceRecorder : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool hasPermission() = 0;
  virtual void start(VoiceLink link, std::function<void(std::expected<void, VoiceError>)> done) = 0;
  virtual void stop(std::function<void(std::expected<std::optional<VoiceTake>, QString>)> done) = 0;
  virtual void cancel() = 0;
 signals:
  // One level 0..1 per amplitude report while recording.
  void level(double value);
  // Whether the microphone has heard nothing for the last second, told while recording.
  void hearsNothing(bool quiet);
  // Whether the microphone has given no sound at all for the last second, from the start on:
  // a start that has not answered, or a source that gives nothing. Told while starting or
  // recording.
  void givesNothing(bool nothing);
};

class RecordVoiceRecorder : public VoiceRecorder {
  Q_OBJECT
 public:
  static constexpr int kSilentReports = 20;
  static constexpr double kSilentPeakDbfs = -50.0;
  // How long a start or a take may go without a single amplitude report before it is said.
  static constexpr int kNoSoundMs = 1000;

  RecordVoiceRecorder(VoiceCaptureFactory capture, std::shared_ptr<VoiceCodec> codec,
                      OtherCallCheck otherCall, PrepareVoiceAudio prepare,
                      std::shared_ptr<SimulationClock> clock, QString folder,
                      QObject* parent = nullptr);
  ~RecordVoiceRecorder() override;

  bool hasPermission() override;
  void start(VoiceLink link, std::function<void(std::expected<void, VoiceError>)> done) override;
  void stop(std::function<void(std::expected<std::optional<VoiceTake>, QString>)> done) override;
  void cancel() override;

  bool recording() const { return _startedAt.has_value(); }
  const std::optional<VoiceProfile>& profile() const { return _profile; }
  const std::vector<double>& levels() const { return _levels; }
  // Where takes are written (empty when no private folder could be made).
  const QString& folder() const { return _folder; }

 private:
  void innerStart(VoiceLink link, std::function<void(QString error)> done);
  void tryStart(const VoiceProfile& p, std::function<void(QString error)> done);
  void began(VoiceLink link, const VoiceProfile& p);
  VoiceEncoders probe();
  void onAmplitude(double dbfs);
  // The watch over sound that does not come, from the start to the end of the take.
  void watchSound();
  void armSoundWatch(int ms);
  void soundWatchDue();
  void endSoundWatch();
  void setGivesNothing(bool nothing);

  VoiceCaptureFactory _factory;
  std::shared_ptr<VoiceCodec> _codec;
  OtherCallCheck _otherCall;
  PrepareVoiceAudio _prepare;
  std::shared_ptr<SimulationClock> _clock;
  QString _folder;
  std::unique_ptr<VoiceCapture> _capture;
  int _generation = 0;
  std::optional<VoiceEncoders> _set;
  std::optional<VoiceProfile> _profile;
  std::optional<QDateTime> _startedAt;
  QString _mime = QStringLiteral("audio/ogg");
  double _peak = -std::numeric_limits<double>::infinity();
  int _reports = 0;
  int _quietRun = 0;
  std::vector<double> _levels;
  bool _listening = false;
  bool _watchingSound = false;
  QDateTime _lastSound;
  std::optional<SimulationClock::TimerId> _soundTimer;
  bool _givesNothing = false;
};

// The extension of a copy of a voice file: from the last "." of the file's own
// name (a dotted folder does not count), ".ogg" when the name has none.
QString voiceCopyExtension(const QString& path);

// Sends a take as a voice note: its one file as the original variant. A take that cannot be
// sent is refused on the next turn of `context`.
void sendVoiceTake(MediaPort& media, QObject* context, const QString& chatId, const VoiceTake& take,
                   std::optional<QString> replyToId, SendOptions options, Reply<ChatMessage> done);

}  // namespace orlind::app
