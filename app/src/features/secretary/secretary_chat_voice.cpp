/*
 * Records a spoken message, transcribes it on a pool thread and sends the words to the secretary
 * chat. A take passes through start, finishRecording and hear; `_starting`, `_since` and
 * `_transcribing` mark the phases, and start refuses while one of them is set. Recorder and
 * transcriber may answer after this object is gone, so their callbacks hold a QPointer and still
 * see to it that the take's file is deleted.
 */
#include "features/secretary/secretary_chat_voice.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

#include "shell/simulation_clock.h"
#include "shell/state/scope_of.h"
#include "data/media/app_permissions.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"
#include "data/voice/voice_providers.h"
#include "features/message_views/attachment_views.h"
#include "features/chats/voice_record.h"

namespace orlind::app {

namespace {

// Deletes on a pool thread, so the caller does not wait for the disk.
void dropTake(const QString& path) {
  QThreadPool::globalInstance()->start([path] { QFile::remove(path); });
}

}  // namespace

SecretaryChatVoice::SecretaryChatVoice(QObject* parent) : QObject(parent) {}

SecretaryChatVoice::SecretaryChatVoice(VoiceServices& voice, std::shared_ptr<SimulationClock> clock,
                                       QObject* parent)
    : QObject(parent) {
  attach(voice, std::move(clock));
}

SecretaryChatVoice::~SecretaryChatVoice() {
  // A transcription still running drops its take when it ends.
  if (_transcribing) *_transcribing = true;
  // A start not yet answered is cancelled too, since its callback will find no object left to end
  // the recording.
  if (_voice && (_since || _starting)) _voice->recorder().cancel();
}

void SecretaryChatVoice::componentComplete() {
  ProviderScope* scope = scopeOf(this);
  if (!scope) return;
  attach(scope->read(voiceServicesProvider), scope->read(messagingClockProvider).shared());
}

void SecretaryChatVoice::attach(VoiceServices& voice, std::shared_ptr<SimulationClock> clock) {
  _voice = &voice;
  _clock = std::move(clock);
  connect(&voice.recorder(), &VoiceRecorder::level, this, [this](double v) {
    if (!_since) return;
    // Maps a level of 0 to 1 onto 0 to 255, so 0.5 becomes 128; the oldest sample goes once the
    // trace exceeds kTraceLength.
    _trace.push_back(static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
    if (_trace.size() > VoiceComposer::kTraceLength) _trace.erase(_trace.begin());
  });
  // hearing() is never empty, so an empty value forces the next available() to ask the new
  // transcriber.
  _availableFor.clear();
  emit availableChanged();
}

void SecretaryChatVoice::setChat(SecretaryChatModel* chat) {
  if (_chat == chat) return;
  _chat = chat;
  emit chatChanged();
}

void SecretaryChatVoice::setLanguage(const QString& language) {
  if (_language == language) return;
  _language = language;
  emit languageChanged();
  emit availableChanged();
}

// Keeps the bare language code: "pt_BR" gives "pt", "zh-Hans" gives "zh", and an empty language
// counts as "en".
QString SecretaryChatVoice::hearing() const {
  const QString code = _language.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
  return code.isEmpty() ? QStringLiteral("en") : code;
}

bool SecretaryChatVoice::available() const {
  if (!_voice) return false;
  // The model folders are read once per language.
  const QString language = hearing();
  if (language != _availableFor) {
    VoiceTranscriber& t = _voice->transcriber();
    _availableFor = language;
    _available = t.canTranscribe() && t.supports(language);
  }
  return _available;
}

qint64 SecretaryChatVoice::elapsedMs() const {
  if (!_since || !_clock) return 0;
  // Never negative, even if the clock reads earlier than the start.
  return std::max<qint64>(0, _since->msecsTo(_clock->now()));
}

QString SecretaryChatVoice::formatDuration(qint64 ms) const {
  return orlind::app::formatDuration(ms);
}

QVariantList SecretaryChatVoice::bars(const QVariantList& samples, double width, double height,
                                      double progress) const {
  std::vector<int> s;
  s.reserve(static_cast<size_t>(samples.size()));
  for (const QVariant& v : samples) s.push_back(v.toInt());
  return waveformBars(s, width, height, progress);
}

void SecretaryChatVoice::start() {
  if (!_voice || !_clock || _since || _starting || _transcribing) return;
  if (!available()) return emit snack(QStringLiteral("secretaryChatVoiceUnavailableDesktop"));
  QPointer<SecretaryChatVoice> self(this);
  // Without a permissions holder only the recorder's own check below decides. The user is asked
  // only when access is not already granted.
  if (AppPermissionsHolder* permissions = _voice->permissions();
      permissions &&
      permissions->permissions().status(AppPermission::microphone) != AppPermissionState::granted &&
      !permissions->ensure(AppPermission::microphone, QStringLiteral("voice"),
                           [self] { return !self.isNull(); })) {
    _voice->connLog(QStringLiteral("voice_refused"), {{"why", "permission"}});
    return;
  }
  RecordVoiceRecorder& recorder = _voice->recorder();
  if (!recorder.hasPermission()) {
    _voice->connLog(QStringLiteral("voice_refused"), {{"why", "recorder"}});
    return emit snack(QStringLiteral("micDenied"));
  }
  // Set before the call, so a callback that runs at once still clears it.
  _starting = true;
  recorder.start(VoiceLink::Good, [self](std::expected<void, VoiceError> r) {
    if (!self) return;
    self->_starting = false;
    if (!r) {
      if (r.error().kind == VoiceErrorKind::AudioBusyByCall)
        emit self->snack(QStringLiteral("voiceBusyRecord"));
      else if (r.error().kind != VoiceErrorKind::StartCancelled)
        emit self->snack(QStringLiteral("micUnavailable"));
      return;
    }
    // Playback stops only once recording has begun, so a failed start leaves it alone. The time
    // counts from here too, leaving out the wait for the microphone.
    self->_voice->playback().stop();
    self->_since = self->_clock->now();
    self->_trace.clear();
    emit self->changed();
  });
}

void SecretaryChatVoice::finishRecording(bool send) {
  if (!_voice || !_since) return;
  // Reset first, so levels arriving while the recorder stops are ignored and a second call returns
  // early.
  _since.reset();
  emit changed();
  if (!send) {
    _voice->recorder().cancel();
    return;
  }
  QPointer<SecretaryChatVoice> self(this);
  _voice->recorder().stop([self](std::expected<std::optional<VoiceTake>, QString> r) {
    if (!r || !*r) return;
    const VoiceTake& take = **r;
    // With the page gone nobody will transcribe the take, but its file must still go.
    if (!self) return dropTake(take.path);
    if (take.silent || take.durationMs < kMinTakeMs) {
      dropTake(take.path);
      return emit self->snack(QStringLiteral("secretaryChatNotHeard"));
    }
    self->hear(take);
  });
}

void SecretaryChatVoice::hear(const VoiceTake& take) {
  // One flag per take: the worker gets it as its cancel signal, and its address tells this run
  // from a later one.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  _transcribing = cancel;
  emit changed();
  QPointer<SecretaryChatVoice> self(this);
  // Shared ownership keeps the transcriber alive for the worker even if this object goes first.
  std::shared_ptr<VoiceTranscriber> transcriber = _voice->sharedTranscriber();
  QThreadPool::globalInstance()->start(
      [self, transcriber, cancel, path = take.path, language = hearing()] {
        const Transcript heard = transcriber->transcribe(path, language, cancel.get());
        QFile::remove(path);
        // Posted to the application object, which outlasts the page; `self` is tested only there,
        // not on the worker thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, cancel, heard] {
              if (!self || self->_transcribing != cancel) return;
              self->_transcribing.reset();
              emit self->changed();
              // simplified() trims and collapses spaces, so a transcript of blanks alone counts as
              // not heard.
              const QString words =
                  heard.kind == Transcript::Kind::Done ? heard.text.simplified() : QString();
              // Words heard go to the chat as if typed; a recogniser that failed heard nothing
              // either.
              if (words.isEmpty()) return emit self->snack(QStringLiteral("secretaryChatNotHeard"));
              if (self->_chat) self->_chat->send(words);
            },
            Qt::QueuedConnection);
      });
}

}  // namespace orlind::app
