/*
 * Assembles the voice services from the parts handed in, using the system's own where a part is
 * absent and placeholder ones where the system has no speech support. The order of construction
 * follows the dependencies: the transcriber comes before the transcripts and the fallback that use
 * it, and the player before the playback that refers to it. A session change rebuilds the
 * voice-text fallback alone; the other services stay for the life of the object.
 */
#include "data/voice/voice_providers.h"

#include "shell/preferences_provider.h"
#include "data/media/app_permissions.h"
#include "data/connlog/connection_log.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"
#include "data/voice/voice_speaker_espeak.h"
#include "data/voice/voice_transcriber_sphinx.h"

namespace orlind::app {

VoiceServices::VoiceServices(Parts parts, MessagingSession& session, SessionPort<ServiceLinkPort>& link,
                             SessionPort<VoiceTextKeeper>& voiceTexts, std::shared_ptr<SharedPreferences> prefs,
                             std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent),
      _session(session),
      _link(link),
      _voiceTexts(voiceTexts),
      _clock(std::move(clock)),
      _prefs(prefs),
      _connLog(parts.connLog),
      _permissions(parts.permissions) {
  _transcriber = parts.transcriber;
  if (!_transcriber) {
    auto sphinx = std::make_shared<SphinxVoiceTranscriber>();
    // Either branch gives an object, because transcriber() dereferences the pointer unchecked.
    _transcriber = sphinx->canTranscribe() ? std::shared_ptr<VoiceTranscriber>(sphinx)
                                           : std::make_shared<NoVoiceTranscriber>();
  }
  _speaker = parts.speaker;
  if (!_speaker) {
    const QString spoken = parts.spokenFolder.isEmpty() ? privateVoiceFolder("voice-speak") : parts.spokenFolder;
    // The speaker needs both the synthesiser and a folder to write to; lacking either,
    // NoVoiceSpeaker takes its place.
    _speaker = EspeakVoiceSpeaker::available() && !spoken.isEmpty()
                   ? std::shared_ptr<VoiceSpeaker>(std::make_shared<EspeakVoiceSpeaker>(spoken, _prefs))
                   : std::make_shared<NoVoiceSpeaker>();
  }
  _transcripts = std::make_unique<VoiceTranscripts>(_transcriber, &_voiceTexts);
  const OtherCallCheck otherCall = parts.otherCall ? parts.otherCall : OtherCallCheck(noOtherCall);
  const QString takes = parts.takesFolder.isEmpty() ? privateVoiceFolder("voice") : parts.takesFolder;
  // Must differ from the takes folder: the player empties its folder when constructed and would
  // delete the recordings there.
  const QString play = parts.playFolder.isEmpty() ? privateVoiceFolder("voice-play") : parts.playFolder;
  _recorder = std::make_unique<RecordVoiceRecorder>(
      parts.capture ? parts.capture : VoiceCaptureFactory([] { return makePlatformVoiceCapture(); }), _codec, otherCall,
      noVoiceAudioPrepare, parts.clock ? parts.clock : _clock, takes);
  _player = std::make_unique<VoicePlayer>(parts.sink ? parts.sink : VoiceSinkFactory(makePlatformVoiceSink), _codec,
                                          noVoiceAudioPrepare, play, parts.connLog);
  // The preferences can be moved away here because _prefs already holds its own share.
  _playback = std::make_unique<VoicePlaybackNotifier>(*_player, std::move(prefs), otherCall);
  rebuildFallback();
  connect(&_session, &MessagingSession::changed, this, &VoiceServices::rebuildFallback);
}

VoiceServices::~VoiceServices() {
  // The playback listens to the player; it goes first.
  _playback.reset();
  _player.reset();
  _recorder.reset();
  _transcripts.reset();
}

void VoiceServices::setOurCallNow(bool now) {
  if (now == _ourCallNow) return;
  _ourCallNow = now;
  emit ourCallNowChanged(now);
}

void VoiceServices::rebuildFallback() {
  // The old fallback goes before its successor is made, so the two never run side by side. A
  // reference from fallback() is valid only until the next session change.
  _fallback.reset();
  _fallback = std::make_unique<VoiceTextFallback>(_session.events(), *_link, _transcriber, _clock);
}

const Provider<VoiceServices> voiceServicesProvider{
    "voiceServicesProvider", [](ProviderScope& s) {
      // Parts left unset, such as the capture, the sink and the folders, get their defaults in the
      // constructor.
      VoiceServices::Parts parts;
      // Kept as a plain pointer, so the permissions holder must outlive the services.
      parts.permissions = &s.read(appPermissionsProvider);
      parts.connLog = connLog;
      return std::make_unique<VoiceServices>(std::move(parts), s.read(messagingSessionProvider),
                                             s.read(serviceLinkPortProvider),
                                             s.read(voiceTextsPortProvider),
                                             preferencesOf(s),
                                             s.read(messagingClockProvider).shared());
    }};

}  // namespace orlind::app
