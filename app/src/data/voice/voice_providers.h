#pragma once

// The app-wide voice services: the one recorder, the one player with its
// playback state, the voice-text fallback over the current repository, this
// desktop's no-op codec, and the speech recogniser and synthesiser where the
// system has them (with the texts of voice notes made by the first).

#include <QObject>
#include <QSet>
#include <memory>

#include "shell/state/provider.h"
#include "data/voice/voice.h"
#include "data/voice/voice_fallback.h"
#include "data/voice/voice_playback.h"
#include "data/voice/voice_speaker.h"
#include "data/voice/voice_transcripts.h"

namespace orlind::app {

class AppPermissionsHolder;
class SharedPreferences;

class VoiceServices : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* playback READ playbackObject CONSTANT)
  Q_PROPERTY(QObject* transcripts READ transcriptsObject CONSTANT)
 public:
  struct Parts {
    VoiceCaptureFactory capture;
    VoiceSinkFactory sink;
    ConnLog connLog;
    OtherCallCheck otherCall;
    // Where takes and decoded notes go; the private voice folders when empty.
    QString takesFolder;
    QString playFolder;
    // The recorder's clock (a take's duration); the messaging clock when none.
    std::shared_ptr<SimulationClock> clock;
    // The app's permission service; none: the recorder's own check only.
    AppPermissionsHolder* permissions = nullptr;
    // Speech to text and text to speech; none: the system's where it has them.
    std::shared_ptr<VoiceTranscriber> transcriber;
    std::shared_ptr<VoiceSpeaker> speaker;
    // Where spoken texts go; the private voice folder when empty.
    QString spokenFolder;
  };
  // `voiceTexts` keeps the heard texts; the session's events and link feed the voice-text fallback.
  VoiceServices(Parts parts, MessagingSession& session, SessionPort<ServiceLinkPort>& link,
                SessionPort<VoiceTextKeeper>& voiceTexts, std::shared_ptr<SharedPreferences> prefs,
                std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);
  ~VoiceServices() override;

  RecordVoiceRecorder& recorder() { return *_recorder; }
  VoicePlayer& player() { return *_player; }
  VoicePlaybackNotifier& playback() { return *_playback; }
  QObject* playbackObject() { return _playback.get(); }
  VoiceTextFallback& fallback() { return *_fallback; }
  VoiceTranscriber& transcriber() { return *_transcriber; }
  // For work off the interface thread that may outlive these services.
  std::shared_ptr<VoiceTranscriber> sharedTranscriber() const { return _transcriber; }
  VoiceSpeaker& speaker() { return *_speaker; }
  VoiceTranscripts& transcripts() { return *_transcripts; }
  QObject* transcriptsObject() { return _transcripts.get(); }
  // The video note that plays with sound (one in the whole app), or "".
  QString loudVideoNote;
  // Voice-text panels open in this run of the app.
  QSet<QString>& openVoiceTexts() { return _openTexts; }
  // The connection-log event of a voice step (nothing without a log).
  void connLog(const QString& event, const QVariantMap& fields) const {
    if (_connLog) _connLog(event, fields);
  }
  AppPermissionsHolder* permissions() const { return _permissions; }
  std::shared_ptr<SharedPreferences> preferences() const { return _prefs; }
  // A call of this app holds the audio: a one-to-one call that has not ended.
  bool ourCallNow() const { return _ourCallNow; }
  void setOurCallNow(bool now);

 signals:
  // Only a change; a recording stops when this becomes true.
  void ourCallNowChanged(bool now);

 private:
  void rebuildFallback();
  MessagingSession& _session;
  SessionPort<ServiceLinkPort>& _link;
  SessionPort<VoiceTextKeeper>& _voiceTexts;
  std::shared_ptr<SimulationClock> _clock;
  std::shared_ptr<SharedPreferences> _prefs;
  ConnLog _connLog;
  AppPermissionsHolder* _permissions = nullptr;
  bool _ourCallNow = false;
  std::shared_ptr<VoiceCodec> _codec = std::make_shared<NoVoiceCodec>();
  std::shared_ptr<VoiceTranscriber> _transcriber;
  std::shared_ptr<VoiceSpeaker> _speaker;
  std::unique_ptr<VoiceTranscripts> _transcripts;
  std::unique_ptr<RecordVoiceRecorder> _recorder;
  std::unique_ptr<VoicePlayer> _player;
  std::unique_ptr<VoicePlaybackNotifier> _playback;
  std::unique_ptr<VoiceTextFallback> _fallback;
  QSet<QString> _openTexts;
};

extern const Provider<VoiceServices> voiceServicesProvider;

}  // namespace orlind::app
