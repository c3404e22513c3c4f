/*
 * Takes a voice note from the press to the sent message, and drives the bubble's playback and
 * texts. A start passes the trust gate, the microphone permission and the recorder's answer;
 * _starting is true until then, and only a start that worked sets _since. A stopped take is sent,
 * held in _held, transcribed or deleted. The answers come through callbacks that may outlive the
 * page, so they carry a QPointer and check it before they touch the composer. State is changed
 * first and then announced through _watch.signalChanges().
 */
#include "features/chats/voice_record.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <cmath>

#include "calls/ui/call_voice_request.h"
#include "data/media/app_permissions.h"
#include "data/messaging/session_ports.h"
#include "data/voice/voice_providers.h"
#include "features/chats/chat_composer.h"
#include "features/chats/chat_header.h"
#include "features/chats/message_area.h"
#include "features/chats/peer_trust_gate.h"
#include "features/message_views/attachment_views.h"
#include "l10n/l10n_scope.h"
#include "l10n_catalogue.h"

namespace orlind::app {

// Gives each bar at least 4 units of width and thins longer waveforms by picking samples at even
// steps. With width 100 and 60 samples, 25 bars fit, each slot is 4 wide and each bar 2.4, and bar
// 10 shows sample 10 * 60 / 25 = 24.
QVariantList waveformBars(const std::vector<int>& given, double width, double height,
                          double progress) {
  // A note without a waveform gets 40 equal low bars. The list is never empty after this, so n is
  // at least 1 and can be divided by.
  const std::vector<int> samples = given.empty() ? std::vector<int>(40, 24) : given;
  const int count = static_cast<int>(samples.size());
  const int fit = std::clamp(static_cast<int>(std::floor(width / 4)), 1, 1000);
  const int n = std::min(count, fit);
  const double slot = width / n;
  const double w = std::max(0.6 * slot, 1.5);
  QVariantList out;
  for (int i = 0; i < n; ++i) {
    const int sample =
        std::clamp(samples[static_cast<size_t>(static_cast<qint64>(i) * count / n)], 0, 255);
    // A quiet sample still gets a bar as tall as it is wide, so it stays visible.
    const double h = std::max(sample / 255.0 * height, w);
    // A bar turns played when the progress reaches its middle: bar 10 of 25 does so at 10.5 / 25 =
    // 0.42.
    out << QVariantMap{{"x", i * slot + slot / 2},
                       {"y", (height - h) / 2},
                       {"h", h},
                       {"w", w},
                       {"played", (i + 0.5) / n <= progress}};
  }
  return out;
}

QString musicTitle(const QString& fileName, const QString& fallback) {
  if (fileName.isEmpty()) return fallback;
  // Only the last extension goes: "song.tar.gz" becomes "song.tar", and an ending of five or more
  // characters stays.
  static const QRegularExpression ext(QStringLiteral("\\.[A-Za-z0-9]{2,4}$"));
  QString title = fileName;
  title.remove(ext);
  return title;
}

namespace {
// One's own messages play under "You" in the language the page shows.
QString ownName(const QObject& page) {
  // A page outside a localisation scope falls back to the English word, looked up once and kept.
  if (const L10nScope* scope = L10nScope::find(&page)) {
    return static_cast<const L10n&>(*scope->catalogue()).you();
  }
  static const auto english = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return english->you();
}
}  // namespace

// Rounds down to whole seconds: 3725000 ms is 3725 s and reads "62:05". A negative time reads
// "0:00".
QString musicClock(qint64 ms) {
  const qint64 s = std::max<qint64>(0, ms / 1000);
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

VoiceComposer::VoiceComposer(ChatPageSite& page, const Ports& ports, QObject* parent)
    : QObject(parent), _page(page), _p(ports), _voice(ports.voice) {
  _watch.look();
  if (!_voice) return;
  // Levels count only while a recording runs, scaled from 0..1 to 0..255 (0.5 becomes 128); past
  // 60 entries the oldest goes. Nothing is signalled here: the trace is announced with the next
  // signalled change, such as the bar's tick.
  connect(&_voice->recorder(), &VoiceRecorder::level, this, [this](double v) {
    if (!_since) return;
    _trace.push_back(static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
    if (_trace.size() > kTraceLength) _trace.erase(_trace.begin());
  });
  connect(&_voice->recorder(), &VoiceRecorder::hearsNothing, this, [this](bool quiet) {
    _hearsNothing = quiet;
    _watch.signalChanges();
  });
  connect(&_voice->recorder(), &VoiceRecorder::givesNothing, this, [this](bool nothing) {
    _givesNothing = nothing;
    _watch.signalChanges();
  });
  QPointer<VoiceComposer> p(this);
  QPointer<VoiceServices> v(_voice);
  // The playback belongs to the voice services and may outlive this page, so each hook checks its
  // pointers, and the destructor takes the hooks back. The last hook names the speaker: oneself,
  // the sender in a group, or else the chat's title.
  _voice->playback().setHooks(
      this,
      {[p] { return p ? p->_page.ordered() : std::vector<ChatMessage>{}; },
       // Read-aloud: the speaker's file of the text, none where it has no voices.
       [p, v](const ChatMessage& m) -> std::optional<QString> {
         if (!p || !v) return std::nullopt;
         const auto source = spokenSource(m);
         if (!source) return std::nullopt;
         return v->speaker().speak(source->text, source->language);
       },
       [p](const ChatMessage& m) -> std::optional<QString> {
         if (!p) return std::nullopt;
         if (m.outgoing) return ownName(*p->parent());
         if (p->_page.header()->isGroup() && !m.senderName.value_or(QString()).trimmed().isEmpty())
           return m.senderName;
         return p->_page.header()->titleName();
       }});
  // A call of this app that begins while a recording runs or starts keeps the take for later;
  // one already running when the recording started does not stop it.
  connect(_voice, &VoiceServices::ourCallNowChanged, this, [this](bool now) {
    if (now && (_since || _starting)) holdRecordingForCall();
  });
  if (_p.voiceRequest) {
    connect(_p.voiceRequest, &calls::ChatVoiceRequest::changed, this,
            &VoiceComposer::takeVoiceRequest);
  }
}

void VoiceComposer::takeVoiceRequest() {
  if (!_voice || !_page.wired() || !_p.voiceRequest) return;
  QPointer<calls::ChatVoiceRequest> request(_p.voiceRequest);
  const auto asked = request->peerUserId();
  if (!asked || *asked != _page.chatId()) return;
  // The request may be withdrawn or moved to another chat before this turn of the event loop, so
  // it is compared with the chat again.
  QTimer::singleShot(0, this, [this, request] {
    if (!request || request->peerUserId() != std::optional<QString>(_page.chatId())) return;
    request->clear();
    startRecording();
  });
}

void VoiceComposer::pageClosing() {
  if (!_voice) return;
  const QString playing = _voice->playback().messageId();
  if (!playing.isEmpty() && _page.messages().contains(playing)) _voice->playback().stop();
}

VoiceComposer::~VoiceComposer() {
  // A dictation still being heard drops its take when it ends.
  if (_dictation) *_dictation = true;
  if (!_voice) return;
  _voice->playback().clearHooks(this);
  // The recorder is the services' and would go on recording after the page that could stop it is
  // gone.
  if (_since || _starting) _voice->recorder().cancel();
  if (_held) dropTake(*_held);
}

// Counts on the simulation clock from _since. A clock that was set back gives 0, not a negative
// time.
qint64 VoiceComposer::elapsedMs() const {
  if (!_since || !_page.wired()) return 0;
  return std::max<qint64>(0, _since->msecsTo(_p.clock->now()));
}

bool VoiceComposer::viewOnceOffered() const {
  return !_page.header()->bot() && !_page.header()->saved();
}

QObject* VoiceComposer::playback() const {
  return _voice ? &_voice->playback() : nullptr;
}

// Deletes on a pool thread, so the disk does not hold up the interface. The path is copied in, so
// the take itself may go at once, and being static this also works for callbacks whose composer is
// gone.
void VoiceComposer::dropTake(const VoiceTake& take) {
  QThreadPool::globalInstance()->start([path = take.path] { QFile::remove(path); });
}

void VoiceComposer::startRecording() {
  if (!_voice || !_page.wired() || _since || _starting || _page.header()->sendingClosed()) return;
  _starting = true;
  _sendWhenStarted = false;
  _holdWhenStarted = false;
  // The bar shows from the press: it starts with no trace, not the last take's.
  _trace.clear();
  _watch.signalChanges();
  QPointer<VoiceComposer> self(this);
  // A late trust answer for a start that was given up finds another number and is ignored. Press
  // (1), delete (2), press again (3): the answer to the first press still carries 1.
  const int attempt = ++_startAttempt;
  _page.trustGate().okToSend([self, attempt](bool ok) {
    if (!self || attempt != self->_startAttempt || !self->_starting) return;
    if (!ok || !self->_voice) return self->endStart();
    self->startAfterTrust();
  });
}

// The way out for a start that does not become a recording. The send and hold wishes stay as they
// are, since the next startRecording resets them.
void VoiceComposer::endStart() {
  _starting = false;
  _watch.signalChanges();
}

void VoiceComposer::startAfterTrust() {
  QPointer<VoiceComposer> self(this);
  // The app's permission is asked for only when it is not granted yet, and the lambda tells
  // whether the composer still lives. Without a permissions holder, the recorder's own check below
  // is the one that decides.
  if (AppPermissionsHolder* permissions = _voice->permissions();
      permissions &&
      permissions->permissions().status(AppPermission::microphone) != AppPermissionState::granted &&
      !permissions->ensure(AppPermission::microphone, QStringLiteral("voice"),
                           [self] { return !self.isNull(); })) {
    _voice->connLog(QStringLiteral("voice_refused"), {{"why", "permission"}});
    return endStart();
  }
  RecordVoiceRecorder& recorder = _voice->recorder();
  if (!recorder.hasPermission()) {
    _voice->connLog(QStringLiteral("voice_refused"), {{"why", "recorder"}});
    emit snack("micDenied");
    return endStart();
  }
  const ChatSummary* chat = _page.summary();
  // The link is worked out once, before the start, from this device's network and upload speed and
  // the peer's reported speed, which is Unknown without a chat summary. The online function must
  // stay callable: an empty one would throw here.
  const VoiceLink link =
      voiceLinkFor(_voice->fallback().veryWeakLink(online()), (*_p.link)->uploadSpeed(),
                   chat ? chat->peerLinkSpeed : LinkSpeed::Unknown);
  if (link == VoiceLink::VeryWeak)
    _voice->connLog(QStringLiteral("voice_link"), {{"link", voiceLinkName(link)}});
  recorder.start(link, [self](std::expected<void, VoiceError> r) {
    if (!self) return;
    // A cancelled start ends without a message; a call holding the audio and other failures each
    // get their own.
    if (!r) {
      if (r.error().kind == VoiceErrorKind::AudioBusyByCall)
        emit self->snack("voiceBusyRecord");
      else if (r.error().kind != VoiceErrorKind::StartCancelled)
        emit self->snack("micUnavailable");
      return self->endStart();
    }
    // Only a start that worked gives up the held take; after a refused one it is still there to
    // send or delete.
    if (self->_held) self->dropHeld();
    self->_voice->playback().stop();
    // The time counts from the recorder's answer, not from the press. _since and _starting change
    // before the one signal, so no listener sees a moment between starting and recording.
    self->_since = self->_p.clock->now();
    self->_viewOnce = false;
    self->_trace.clear();
    self->_starting = false;
    self->_watch.signalChanges();
    // When a call began and send was pressed during the same start, the hold wins: the take is
    // kept, not sent.
    if (self->_holdWhenStarted)
      self->holdRecordingForCall();
    else if (self->_sendWhenStarted)
      self->finishRecording(true);
  });
}

void VoiceComposer::finishRecording(bool send) {
  if (!_voice) return;
  if (!_since) {
    if (!_starting) return;
    // The bar shows from the press: its delete stops a start that has not answered yet, so
    // no recording begins after the person let it go.
    if (send) {
      _sendWhenStarted = true;
    } else {
      // The new number makes a trust answer still on its way stale, and the cancel covers a
      // recorder that was already asked to start.
      ++_startAttempt;
      _voice->recorder().cancel();
      endStart();
    }
    return;
  }
  // Read before the reset below. A chat that no longer offers view once gets an ordinary note.
  const bool viewOnce = _viewOnce && viewOnceOffered();
  // Cleared before the recorder answers, so a second press finds no recording to finish.
  _since.reset();
  _viewOnce = false;
  _watch.signalChanges();
  if (!send) {
    _voice->recorder().cancel();
    return;
  }
  QPointer<VoiceComposer> self(this);
  _voice->recorder().stop([self, viewOnce](std::expected<std::optional<VoiceTake>, QString> r) {
    if (!self || !r || !*r) return;
    const VoiceTake& take = **r;
    // Silence is tested before length, so a short silent take is reported as silent. The limit is
    // inclusive: 700 ms is sent, 699 ms is deleted with a hint.
    if (take.silent) {
      dropTake(take);
      emit self->snack("voiceSilentNotSent");
    } else if (take.durationMs >= kMinTakeMs) {
      self->sendTake(take, viewOnce);
    } else {
      dropTake(take);
      emit self->snack("recordVoiceHold");
    }
  });
}

void VoiceComposer::sendTake(const VoiceTake& take, bool viewOnce) {
  // The reply is taken now, because the steps below may answer later, when the composer could
  // already point at another message.
  const std::optional<QString> replyTo = _page.composer()->takeReply();
  _page.messageArea()->dropUnreadAnchor();
  QPointer<VoiceComposer> self(this);
  _page.composer()->applyDefaultTimer([self, take, viewOnce, replyTo] {
    if (!self) return;
    // The result has two levels: an empty optional means the person declined, an inner error means
    // the send failed, and a value is the message to show.
    self->_page.trustGate().refusable(
        [self, take, viewOnce, replyTo](Reply<ChatMessage> done) {
          if (!self) return;
          sendVoiceTake(**self->_p.media, self->parent(), self->_page.chatId(), take, replyTo,
                        SendOptions{viewOnce, 10}, std::move(done));
        },
        [self, take](std::optional<MessagingResult<ChatMessage>> r) {
          if (!self) return;
          // Declined after a refusal: nothing went out, and the take goes.
          if (!r) return dropTake(take);
          if (!*r) return emit self->snack("errServer");
          self->_page.upsert(**r);
          if (self->_voice) self->_voice->fallback().watch(**r);
        });
  });
}

void VoiceComposer::resendVoice(const QString& messageId) {
  if (!_voice || !_page.wired() || _page.header()->sendingClosed()) return;
  QPointer<VoiceComposer> self(this);
  _page.trustGate().okToSend([self, messageId](bool ok) {
    if (!ok || !self || !self->_voice) return;
    ChatPageSite& page = self->_page;
    const auto it = page.messages().constFind(messageId);
    // Looked up only after the trust answer, as the messages may have changed meanwhile. A note
    // without a local file has nothing to copy.
    if (it == page.messages().constEnd() || !it->attachment || !it->attachment->localPath) return;
    const Attachment a = *it->attachment;
    const QString folder = self->_voice->recorder().folder();
    const QString copy = QDir(folder).filePath(QStringLiteral("voice%1%2")
                                                   .arg(QDateTime::currentMSecsSinceEpoch())
                                                   .arg(voiceCopyExtension(*a.localPath)));
    // An empty folder would place the copy in the working directory, so it counts as a failure.
    // QFile::copy does not overwrite, so a name already in use fails too.
    if (folder.isEmpty() || !QFile::copy(*a.localPath, copy)) {
      emit self->snack("errServer");
      return;
    }
    // A missing duration becomes 0 and a missing waveform an empty one. The copy skips the checks
    // for silence and length that a new take goes through.
    VoiceTake take{copy, a.mimeType, a.durationMs.value_or(0),
                   a.waveform.value_or(std::vector<int>{}), false};
    page.composer()->applyDefaultTimer([self, take] {
      if (!self) return;
      self->_page.trustGate().refusable(
          [self, take](Reply<ChatMessage> done) {
            if (self)
              sendVoiceTake(**self->_p.media, self->parent(), self->_page.chatId(), take,
                            std::nullopt, SendOptions{}, std::move(done));
          },
          [self, take](std::optional<MessagingResult<ChatMessage>> r) {
            if (r && *r) {
              if (self) self->_page.upsert(**r);
              return;
            }
            // The copy goes unless the send worked, even when the composer is gone. Only a failure
            // is reported, not the person's own refusal.
            QFile::remove(take.path);
            if (self && r) emit self->snack("errServer");
          });
    });
  });
}

void VoiceComposer::setViewOnce(bool on) {
  if (_viewOnce == on) return;
  _viewOnce = on;
  _watch.signalChanges();
}

void VoiceComposer::holdRecordingForCall() {
  if (!_voice) return;
  if (!_since) {
    // Nothing can be stopped yet: the recorder's start answer calls this method again once _since
    // is set.
    if (_starting) _holdWhenStarted = true;
    return;
  }
  _since.reset();
  _viewOnce = false;
  _watch.signalChanges();
  QPointer<VoiceComposer> self(this);
  QPointer<VoiceServices> voice(_voice);
  _voice->recorder().stop([self, voice](std::expected<std::optional<VoiceTake>, QString> r) {
    // The same limits as for sending, so the held row never offers a take that is silent or too
    // short.
    const bool kept = r && *r && !(*r)->silent && (*r)->durationMs >= kMinTakeMs;
    if (voice) voice->connLog(QStringLiteral("voice_call_stop"), {{"kept", kept}});
    if (!r || !*r) return;
    const VoiceTake& take = **r;
    if (!self || !kept) return dropTake(take);
    // One take is held at a time; a newer one replaces it, and the older file is deleted.
    if (self->_held) dropTake(*self->_held);
    self->_held = take;
    self->_heldNoWords = false;
    self->_watch.signalChanges();
  });
}

QString VoiceComposer::heldText() const {
  return _heldNoWords ? QStringLiteral("voiceTextNone") : QStringLiteral("voiceStoppedForCall");
}

// Gives a locale name such as "de_DE". The neutral "C" locale names no language, so English stands
// in; the result is never empty.
QString VoiceComposer::hearingLanguage() {
  const QString locale = QLocale().name();
  return locale == QLatin1String("C") || locale.isEmpty() ? QStringLiteral("en") : locale;
}

bool VoiceComposer::dictationSupported() const {
  if (!_voice || !(_since || _starting)) return false;
  // Asked on every change of the composer's state: the model folders are looked at
  // once per language.
  const QString language = hearingLanguage();
  // The stored language starts empty and hearingLanguage never is, so the first call always reads
  // the model folders. After that the answer holds until the language changes.
  if (language != _dictationLanguage) {
    VoiceTranscriber& t = _voice->transcriber();
    _dictationLanguage = language;
    // An installed model is one the recogniser can run: the folders are read twice, not three
    // times.
    _dictationReady = t.modelState() == SpeechModelState::Installed && t.supports(language);
  }
  return _dictationReady;
}

void VoiceComposer::dictate() {
  if (!_voice || !_since || _dictation || !dictationSupported()) return;
  _since.reset();
  _viewOnce = false;
  // The flag's existence marks a dictation as running, and its value cancels it. Made before the
  // stop, it keeps the dictating property true while the recorder finishes.
  _dictation = std::make_shared<std::atomic<bool>>(false);
  _watch.signalChanges();
  QPointer<VoiceComposer> self(this);
  _voice->recorder().stop([self](std::expected<std::optional<VoiceTake>, QString> r) {
    // A recorder error and an empty answer are treated alike: no take. Both end the dictation
    // without a message, while a silent or too short take is reported.
    const std::optional<VoiceTake> take = r ? *r : std::nullopt;
    if (!self) {
      if (take) dropTake(*take);
      return;
    }
    if (take && !take->silent && take->durationMs >= kMinTakeMs) return self->transcribeTake(*take);
    // Nothing that could hold words: nothing to keep either.
    if (take) dropTake(*take);
    self->_dictation.reset();
    self->_watch.signalChanges();
    if (take) emit self->snack("voiceTextNone");
  });
}

void VoiceComposer::transcribeTake(const VoiceTake& take) {
  QPointer<VoiceComposer> self(this);
  // Shared ownership keeps the recogniser alive on the worker thread even if the voice services go
  // meanwhile.
  std::shared_ptr<VoiceTranscriber> transcriber = _voice->sharedTranscriber();
  std::shared_ptr<std::atomic<bool>> cancel = _dictation;
  QThreadPool::globalInstance()->start(
      [self, transcriber, cancel, take, language = hearingLanguage()] {
        const Transcript heard = transcriber->transcribe(take.path, language, cancel.get());
        // Posted to the application, not to the composer: Qt drops a queued call whose receiver is
        // destroyed, and then nobody would delete the take's file.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, cancel, take, heard] {
              // The flag also identifies the dictation: a result counts only while its own flag is
              // the current one.
              if (!self || self->_dictation != cancel) return dropTake(take);
              self->dictationHeard(take, heard);
            },
            Qt::QueuedConnection);
      });
}

void VoiceComposer::dictationHeard(const VoiceTake& take, const Transcript& heard) {
  _dictation.reset();
  // Runs of white space shrink to one space and the ends are trimmed, so a text of blanks alone
  // counts as no words.
  const QString words = heard.kind == Transcript::Kind::Done ? heard.text.simplified() : QString();
  if (!words.isEmpty()) {
    dropTake(take);
    ChatComposer* composer = _page.composer();
    QString text = composer->draftText();
    // The words go after the draft, with one space only where needed: "See you" and "at noon" give
    // "See you at noon", while a draft ending in a line break gets no space.
    if (!text.isEmpty() && !text.back().isSpace()) text += QLatin1Char(' ');
    composer->setDraftText(text + words);
  } else {
    // No words (or the recogniser could not run): the take waits, to delete or send as voice.
    if (_held) dropTake(*_held);
    _held = take;
    _heldNoWords = true;
  }
  _watch.signalChanges();
}

void VoiceComposer::sendHeld() {
  if (!_held) return;
  // Emptied before the signal and the send, so a second press finds nothing and the take goes out
  // once.
  const VoiceTake take = *std::exchange(_held, std::nullopt);
  _watch.signalChanges();
  sendTake(take, false);
}

void VoiceComposer::dropHeld() {
  if (!_held) return;
  dropTake(*std::exchange(_held, std::nullopt));
  _watch.signalChanges();
}

void VoiceComposer::togglePlay(const QString& messageId) {
  if (!_voice) return;
  const auto it = _page.messages().constFind(messageId);
  if (it == _page.messages().constEnd()) return;
  QPointer<VoiceComposer> self(this);
  _voice->playback().toggle(*it, [self](bool ok) {
    if (self && !ok) emit self->snack("voiceBusyPlay");
  });
}

// Moves only the note the player currently holds. The fraction is turned into milliseconds, so
// 0.25 of 8000 ms seeks to 2000; a note without a known duration cannot be sought.
void VoiceComposer::seekTo(const QString& messageId, double fraction) {
  if (!_voice || _voice->playback().messageId() != messageId) return;
  const auto it = _page.messages().constFind(messageId);
  if (it == _page.messages().constEnd() || !it->attachment) return;
  const int duration = it->attachment->durationMs.value_or(0);
  if (duration < 1) return;
  _voice->playback().seek(std::llround(duration * std::clamp(fraction, 0.0, 1.0)));
}

void VoiceComposer::cycleSpeed() {
  if (_voice) _voice->playback().cycleSpeed();
}

bool VoiceComposer::isHeard(const QString& messageId) const {
  return _voice && _voice->playback().isHeard(messageId);
}

QStringList VoiceComposer::openTexts() const {
  return _voice ? QStringList(_voice->openVoiceTexts().begin(), _voice->openVoiceTexts().end())
                : QStringList();
}

// The id lives in the shared voice services, not in this page, so there is one loud note for all
// composers that use them.
void VoiceComposer::setLoudVideoNote(const QString& id) {
  if (!_voice || _voice->loudVideoNote == id) return;
  _voice->loudVideoNote = id;
  emit loudChanged();
}

QObject* VoiceComposer::transcripts() const {
  return _voice ? &_voice->transcripts() : nullptr;
}

void VoiceComposer::toggleVoiceText(const QString& messageId) {
  if (!_voice) return;
  QSet<QString>& open = _voice->openVoiceTexts();
  // Removing answers whether the id was in the set, so one call both closes an open panel and
  // tells that a closed one should open.
  const bool opened = !open.remove(messageId);
  if (opened) open.insert(messageId);
  emit openTextsChanged();
  if (!opened) return _voice->transcripts().cancel(messageId);
  // The note is heard in the person's own language.
  QString path;
  // The path stays empty when the note is not found or has no local file, and the request is made
  // with it all the same.
  for (const ChatMessage& m : _page.ordered()) {
    if (m.id == messageId && m.attachment && m.attachment->kind == AttachmentKind::Voice) {
      path = m.attachment->localPath.value_or(QString());
      break;
    }
  }
  _voice->transcripts().request(messageId, path, hearingLanguage());
}

QString VoiceComposer::formatDuration(qint64 ms) const {
  return orlind::app::formatDuration(ms);
}

QVariantList VoiceComposer::bars(const QVariantList& samples, double width, double height,
                                 double progress) const {
  std::vector<int> s;
  s.reserve(static_cast<size_t>(samples.size()));
  // An entry that is not a number becomes 0 and is drawn at the lowest height.
  for (const QVariant& v : samples) s.push_back(v.toInt());
  return waveformBars(s, width, height, progress);
}

}  // namespace orlind::app
