#include "data/voice/voice_transcripts.h"

#include <QCoreApplication>
#include <QPointer>

namespace orlind::app {

VoiceTranscripts::VoiceTranscripts(std::shared_ptr<VoiceTranscriber> transcriber, QObject* parent)
    : QObject(parent), _transcriber(transcriber ? std::move(transcriber) : std::make_shared<NoVoiceTranscriber>()) {
  // A recogniser takes a core and a few hundred MB: one at a time.
  _pool.setMaxThreadCount(1);
}

VoiceTranscripts::~VoiceTranscripts() {
  for (auto& e : _entries) {
    if (e.cancel) e.cancel->store(true);
  }
  _pool.clear();
  _pool.waitForDone();
}

QVariantMap VoiceTranscripts::of(const QString& messageId) const {
  const auto it = _entries.constFind(messageId);
  if (it == _entries.constEnd()) return {{"state", QStringLiteral("none")}, {"text", QString()}, {"cut", false}};
  return {{"state", it->state}, {"text", it->text}, {"cut", it->cut}};
}

void VoiceTranscripts::bump() {
  ++_revision;
  emit changed();
}

void VoiceTranscripts::request(const QString& messageId, const QString& audioPath, const QString& language) {
  if (messageId.isEmpty()) return;
  const auto it = _entries.constFind(messageId);
  if (it != _entries.constEnd() && (it->state == QLatin1String("working") || it->state == QLatin1String("done"))) {
    return;
  }
  Entry e;
  if (audioPath.isEmpty() || !_transcriber->supports(language)) {
    e.state = QStringLiteral("unsupported");
    _entries.insert(messageId, e);
    return bump();
  }
  e.state = QStringLiteral("working");
  e.cancel = std::make_shared<std::atomic<bool>>(false);
  _entries.insert(messageId, e);
  bump();
  QPointer<VoiceTranscripts> self(this);
  _pool.start([self, t = _transcriber, token = e.cancel, messageId, audioPath, language] {
    const Transcript result = t->transcribe(audioPath, language, token.get());
    QMetaObject::invokeMethod(
        qApp ? static_cast<QObject*>(qApp) : nullptr,
        [self, token, messageId, result] {
          if (self) self->finish(messageId, token, result);
        },
        Qt::QueuedConnection);
  });
}

void VoiceTranscripts::cancel(const QString& messageId) {
  auto it = _entries.find(messageId);
  if (it == _entries.end() || it->state != QLatin1String("working")) return;
  if (it->cancel) it->cancel->store(true);
  _entries.erase(it);
  bump();
}

void VoiceTranscripts::finish(const QString& messageId, const std::shared_ptr<std::atomic<bool>>& token,
                              const Transcript& t) {
  auto it = _entries.find(messageId);
  // A cancelled run, or one asked again since, no longer owns the entry.
  if (it == _entries.end() || it->cancel != token) return;
  switch (t.kind) {
    case Transcript::Kind::Done:
      it->state = QStringLiteral("done");
      it->text = t.text;
      it->cut = t.cut;
      break;
    case Transcript::Kind::Unsupported:
      it->state = QStringLiteral("unsupported");
      break;
    case Transcript::Kind::Cancelled:
      _entries.erase(it);
      return bump();
    case Transcript::Kind::Failed:
      it->state = QStringLiteral("failed");
      break;
  }
  it->cancel.reset();
  bump();
}

}  // namespace orlind::app
