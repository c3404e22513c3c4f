/*
 * Keeps one state entry per note: a request first asks the keeper for stored text, and otherwise
 * queues the recogniser on a one-thread pool, whose result is posted back through the
 * application's event loop. Each run has its own cancel token, and an answer counts only while the
 * entry still holds that token. The entries have no lock, so the worker never touches them and the
 * keeper's callback has to arrive on this object's thread.
 */
#include "data/voice/voice_transcripts.h"

#include <QCoreApplication>
#include <QPointer>

#include "data/messaging/voice_text_keeper.h"

namespace orlind::app {

// A null transcriber is replaced by one that supports no language, so `_transcriber` can be used
// unchecked. `_kept` is not owned and has to outlive this object.
VoiceTranscripts::VoiceTranscripts(std::shared_ptr<VoiceTranscriber> transcriber, SessionPort<VoiceTextKeeper>* kept,
                                   QObject* parent)
    : QObject(parent),
      _transcriber(transcriber ? std::move(transcriber) : std::make_shared<NoVoiceTranscriber>()),
      _kept(kept) {
  // A recogniser takes a core and a few hundred MB: one at a time.
  _pool.setMaxThreadCount(1);
}

// The flags are raised first so that a running transcription can stop early; then queued ones are
// dropped and the wait is for the running one only.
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
  e.state = QStringLiteral("working");
  e.cancel = std::make_shared<std::atomic<bool>>(false);
  // Stored before the keeper is asked, because its callback looks for the entry and would drop the
  // answer without it.
  _entries.insert(messageId, e);
  bump();
  VoiceTextKeeper* keeper = this->keeper();
  if (!keeper) return transcribe(messageId, audioPath, language, e.cancel);
  // Heard before this run: shown as it was kept, even when the file or the model is gone.
  QPointer<VoiceTranscripts> self(this);
  keeper->voiceText(
      messageId, [self, token = e.cancel, messageId, audioPath, language](
                     MessagingResult<std::optional<KeptVoiceText>> r) {
        if (!self) return;
        Entry* entry = self->owned(messageId, token);
        if (!entry) return;
        // A failed lookup and a note with no kept text both lead to a transcription.
        if (!r || !*r) return self->transcribe(messageId, audioPath, language, token);
        entry->state = QStringLiteral("done");
        entry->text = (*r)->text;
        entry->cut = (*r)->cut;
        entry->cancel.reset();
        self->bump();
      });
}

void VoiceTranscripts::transcribe(const QString& messageId, const QString& audioPath, const QString& language,
                                  const std::shared_ptr<std::atomic<bool>>& token) {
  if (audioPath.isEmpty() || !_transcriber->supports(language)) {
    Entry* entry = owned(messageId, token);
    if (!entry) return;
    entry->state = QStringLiteral("unsupported");
    entry->cancel.reset();
    return bump();
  }
  QPointer<VoiceTranscripts> self(this);
  // The job shares ownership of the transcriber and the token, and only passes `self` along: it is
  // checked in the posted call, not on the worker.
  _pool.start([self, t = _transcriber, token, messageId, audioPath, language] {
    const Transcript result = t->transcribe(audioPath, language, token.get());
    QMetaObject::invokeMethod(
        qApp ? static_cast<QObject*>(qApp) : nullptr,
        [self, token, messageId, result] {
          if (self) self->finish(messageId, token, result);
        },
        Qt::QueuedConnection);
  });
}

VoiceTextKeeper* VoiceTranscripts::keeper() const {
  return _kept ? &**_kept : nullptr;
}

VoiceTranscripts::Entry* VoiceTranscripts::owned(const QString& messageId,
                                                 const std::shared_ptr<std::atomic<bool>>& token) {
  auto it = _entries.find(messageId);
  // A finished entry has a null token, so a null argument is refused rather than matched to it.
  return it == _entries.end() || !token || it->cancel != token ? nullptr : &*it;
}

void VoiceTranscripts::cancel(const QString& messageId) {
  auto it = _entries.find(messageId);
  if (it == _entries.end() || it->state != QLatin1String("working")) return;
  // The worker holds the token too, so erasing the entry does not take the flag from it. A new
  // request gets a different token, and the old run's late result is ignored.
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
      // Kept with the note; should that fail, the text still stands for this run.
      if (VoiceTextKeeper* keeper = this->keeper()) keeper->setVoiceText(messageId, KeptVoiceText{t.text, t.cut});
      break;
    case Transcript::Kind::Unsupported:
      it->state = QStringLiteral("unsupported");
      break;
    case Transcript::Kind::Cancelled:
      _entries.erase(it);
      // Erasing invalidates the iterator, so this case must leave before the reset below.
      return bump();
    case Transcript::Kind::Failed:
      it->state = QStringLiteral("failed");
      break;
  }
  it->cancel.reset();
  bump();
}

}  // namespace orlind::app
