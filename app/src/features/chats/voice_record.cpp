#include "features/chats/voice_record.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <cmath>

#include "data/messaging/messaging_providers.h"
#include "data/messaging/messaging_repository.h"
#include "data/voice/voice_providers.h"
#include "features/chats/attachment_views.h"
#include "features/chats/chat_page_controller.h"

namespace orlind::app {

QVariantList waveformBars(const std::vector<int>& given, double width, double height, double progress) {
  const std::vector<int> samples = given.empty() ? std::vector<int>(40, 24) : given;
  const int count = static_cast<int>(samples.size());
  const int fit = std::clamp(static_cast<int>(std::floor(width / 4)), 1, 1000);
  const int n = std::min(count, fit);
  const double slot = width / n;
  const double w = std::max(0.6 * slot, 1.5);
  QVariantList out;
  for (int i = 0; i < n; ++i) {
    const int sample = std::clamp(samples[static_cast<size_t>(static_cast<qint64>(i) * count / n)], 0, 255);
    const double h = std::max(sample / 255.0 * height, w);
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
  static const QRegularExpression ext(QStringLiteral("\\.[A-Za-z0-9]{2,4}$"));
  QString title = fileName;
  title.remove(ext);
  return title;
}

QString musicClock(qint64 ms) {
  const qint64 s = std::max<qint64>(0, ms / 1000);
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

VoiceComposer::VoiceComposer(ChatPageController& page, VoiceServices* voice)
    : QObject(&page), _page(page), _voice(voice) {
  if (!_voice) return;
  connect(&_voice->recorder(), &VoiceRecorder::level, this, [this](double v) {
    if (!_since) return;
    _trace.push_back(static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
    if (_trace.size() > kTraceLength) _trace.erase(_trace.begin());
  });
  QPointer<ChatPageController> p(&page);
  _voice->playback().setHooks(
      this, {[p] { return p ? p->ordered() : std::vector<ChatMessage>{}; },
             [](const ChatMessage&) -> std::optional<QString> { return std::nullopt; },
             [p](const ChatMessage& m) -> std::optional<QString> {
               if (!p || m.outgoing) return std::nullopt;
               if (p->isGroup() && !m.senderName.value_or(QString()).trimmed().isEmpty()) return m.senderName;
               return p->titleName();
             }});
}

VoiceComposer::~VoiceComposer() {
  if (!_voice) return;
  _voice->playback().clearHooks(this);
  if (_since || _starting) _voice->recorder().cancel();
  if (_held) dropTake(*_held);
}

qint64 VoiceComposer::elapsedMs() const {
  if (!_since || !_page._s) return 0;
  return std::max<qint64>(0, _since->msecsTo(_page._s->clock->now()));
}

QVariantList VoiceComposer::trace() const {
  QVariantList out;
  for (int v : _trace) out << v;
  return out;
}

bool VoiceComposer::viewOnceOffered() const { return !_page.bot() && !_page.saved(); }

QObject* VoiceComposer::playback() const { return _voice ? &_voice->playback() : nullptr; }

void VoiceComposer::dropTake(const VoiceTake& take) {
  QThreadPool::globalInstance()->start([path = take.path] { QFile::remove(path); });
}

void VoiceComposer::startRecording() {
  if (!_voice || !_page._s || _since || _starting) return;
  _starting = true;
  _sendWhenStarted = false;
  _holdWhenStarted = false;
  emit changed();
  RecordVoiceRecorder& recorder = _voice->recorder();
  const auto stop = [this] {
    _starting = false;
    emit changed();
  };
  if (!recorder.hasPermission()) {
    emit _page.snack("micDenied");
    return stop();
  }
  const VoiceLink link = voiceLinkFor(_voice->fallback().veryWeakLink(online()), _page.repo().uploadSpeed(),
                                      LinkSpeed::Unknown);
  QPointer<VoiceComposer> self(this);
  recorder.start(link, [self, stop](std::expected<void, VoiceError> r) {
    if (!self) return;
    if (!r) {
      if (r.error().kind == VoiceErrorKind::AudioBusyByCall) emit self->_page.snack("voiceBusyRecord");
      else if (r.error().kind != VoiceErrorKind::StartCancelled) emit self->_page.snack("micUnavailable");
      return stop();
    }
    if (self->_held) self->dropHeld();
    self->_voice->playback().stop();
    self->_since = self->_page._s->clock->now();
    self->_viewOnce = false;
    self->_trace.clear();
    self->_starting = false;
    emit self->changed();
    if (self->_holdWhenStarted) self->holdRecordingForCall();
    else if (self->_sendWhenStarted) self->finishRecording(true);
  });
}

void VoiceComposer::finishRecording(bool send) {
  if (!_voice) return;
  if (!_since) {
    if (_starting) _sendWhenStarted = send;
    return;
  }
  const bool viewOnce = _viewOnce && viewOnceOffered();
  _since.reset();
  _viewOnce = false;
  emit changed();
  if (!send) {
    _voice->recorder().cancel();
    return;
  }
  QPointer<VoiceComposer> self(this);
  _voice->recorder().stop([self, viewOnce](std::expected<std::optional<VoiceTake>, QString> r) {
    if (!self || !r || !*r) return;
    const VoiceTake& take = **r;
    if (take.silent) {
      dropTake(take);
      emit self->_page.snack("voiceSilentNotSent");
    } else if (take.durationMs >= kMinTakeMs) {
      self->sendTake(take, viewOnce);
    } else {
      dropTake(take);
      emit self->_page.snack("recordVoiceHold");
    }
  });
}

void VoiceComposer::sendTake(const VoiceTake& take, bool viewOnce) {
  std::optional<QString> replyTo;
  if (_page._replyTo) replyTo = _page._replyTo->id;
  _page._replyTo.reset();
  _page._unreadAnchorId.clear();
  emit _page.composerChanged();
  QPointer<VoiceComposer> self(this);
  _page.applyDefaultTimer([self, take, viewOnce, replyTo] {
    if (!self) return;
    ChatPageController& page = self->_page;
    sendVoiceTake(page.repo(), page._chatId, take, replyTo, SendOptions{viewOnce, 10},
                  guarded<ChatMessage>(&page, [self, &page](MessagingResult<ChatMessage> r) {
                    if (!r) return emit page.snack("errServer");
                    page.upsert(*r);
                    if (self && self->_voice) self->_voice->fallback().watch(*r);
                  }));
  });
}

void VoiceComposer::resendVoice(const QString& messageId) {
  if (!_voice) return;
  const auto it = _page._messages.constFind(messageId);
  if (it == _page._messages.constEnd() || !it->attachment || !it->attachment->localPath) return;
  const Attachment a = *it->attachment;
  const QString folder = _voice->recorder().folder();
  const QString copy = QDir(folder).filePath(
      QStringLiteral("voice%1%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(voiceCopyExtension(*a.localPath)));
  if (folder.isEmpty() || !QFile::copy(*a.localPath, copy)) {
    emit _page.snack("errServer");
    return;
  }
  VoiceTake take{copy, a.mimeType, a.durationMs.value_or(0), a.waveform.value_or(std::vector<int>{}), false};
  QPointer<VoiceComposer> self(this);
  _page.applyDefaultTimer([self, take] {
    if (!self) return;
    ChatPageController& page = self->_page;
    sendVoiceTake(page.repo(), page._chatId, take, std::nullopt, SendOptions{},
                  guarded<ChatMessage>(&page, [&page, take](MessagingResult<ChatMessage> r) {
                    if (r) return page.upsert(*r);
                    QFile::remove(take.path);
                    emit page.snack("errServer");
                  }));
  });
}

void VoiceComposer::setViewOnce(bool on) {
  if (_viewOnce == on) return;
  _viewOnce = on;
  emit changed();
}

void VoiceComposer::holdRecordingForCall() {
  if (!_voice) return;
  if (!_since) {
    if (_starting) _holdWhenStarted = true;
    return;
  }
  _since.reset();
  _viewOnce = false;
  emit changed();
  QPointer<VoiceComposer> self(this);
  _voice->recorder().stop([self](std::expected<std::optional<VoiceTake>, QString> r) {
    if (!self || !r || !*r) return;
    const VoiceTake& take = **r;
    if (take.silent || take.durationMs < kMinTakeMs) return dropTake(take);
    if (self->_held) dropTake(*self->_held);
    self->_held = take;
    emit self->changed();
  });
}

void VoiceComposer::sendHeld() {
  if (!_held) return;
  const VoiceTake take = *std::exchange(_held, std::nullopt);
  emit changed();
  sendTake(take, false);
}

void VoiceComposer::dropHeld() {
  if (!_held) return;
  dropTake(*std::exchange(_held, std::nullopt));
  emit changed();
}

void VoiceComposer::togglePlay(const QString& messageId) {
  if (!_voice) return;
  const auto it = _page._messages.constFind(messageId);
  if (it == _page._messages.constEnd()) return;
  QPointer<VoiceComposer> self(this);
  _voice->playback().toggle(*it, [self](bool ok) {
    if (self && !ok) emit self->_page.snack("voiceBusyPlay");
  });
}

void VoiceComposer::seekTo(const QString& messageId, double fraction) {
  if (!_voice || _voice->playback().messageId() != messageId) return;
  const auto it = _page._messages.constFind(messageId);
  if (it == _page._messages.constEnd() || !it->attachment) return;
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
  return _voice ? QStringList(_voice->openVoiceTexts().begin(), _voice->openVoiceTexts().end()) : QStringList();
}

void VoiceComposer::setLoudVideoNote(const QString& id) {
  if (!_voice || _voice->loudVideoNote == id) return;
  _voice->loudVideoNote = id;
  emit loudChanged();
}

void VoiceComposer::toggleVoiceText(const QString& messageId) {
  if (!_voice) return;
  QSet<QString>& open = _voice->openVoiceTexts();
  if (!open.remove(messageId)) open.insert(messageId);
  emit openTextsChanged();
}

QString VoiceComposer::formatDuration(qint64 ms) const { return orlind::app::formatDuration(ms); }

QVariantList VoiceComposer::bars(const QVariantList& samples, double width, double height, double progress) const {
  std::vector<int> s;
  s.reserve(static_cast<size_t>(samples.size()));
  for (const QVariant& v : samples) s.push_back(v.toInt());
  return waveformBars(s, width, height, progress);
}

}  // namespace orlind::app
