/*
 * Turns blocking recogniser and voice calls into queued jobs whose results come back through
 * callbacks. Each job captures its own shared pointer to the object it calls, which keeps that
 * object alive while the job waits or runs. Calls to the recogniser share one queue, so their
 * order is the order of asking; the voice has one queue for synthesis and another for checks.
 */
#include "secretary_call/call_engine_ports.h"

#include "secretary_call/call_recognizer.h"

namespace orlind::app::secretary {

WorkerRecognizer::WorkerRecognizer(std::unique_ptr<CallRecognizer> recognizer)
    : _r(std::move(recognizer)), _worker(QStringLiteral("orlind-sec-hear")) {}

WorkerRecognizer::~WorkerRecognizer() = default;

void WorkerRecognizer::start(const QString& language, Done<bool> done) {
  _worker.ask<bool>([r = _r, language] { return r->start(language); }, std::move(done));
}

// The samples are moved into the job. As endTurn uses the same queue, it runs after the chunks
// posted before it.
void WorkerRecognizer::feed(Samples chunk16k) {
  _worker.post([r = _r, chunk = std::move(chunk16k)] { r->feed(chunk); });
}

void WorkerRecognizer::endTurn(Done<std::optional<QString>> done) {
  _worker.ask<std::optional<QString>>([r = _r] { return r->endTurn(); }, std::move(done));
}

void WorkerRecognizer::switchLanguage(const QString& language, Done<bool> done) {
  _worker.ask<bool>([r = _r, language] { return r->switchLanguage(language); }, std::move(done));
}

void WorkerRecognizer::recognizeAs(const QString& language, Samples clip16k,
                                   Done<std::optional<QString>> done) {
  _worker.ask<std::optional<QString>>(
      [r = _r, language, clip = std::move(clip16k)] { return r->recognizeAs(language, clip); },
      std::move(done));
}

void WorkerRecognizer::installedLanguages(Done<QStringList> done) {
  _worker.ask<QStringList>([r = _r] { return r->installedLanguages(); }, std::move(done));
}

// Queued like the rest: a stop asked during a long start takes effect only when that start has
// returned.
void WorkerRecognizer::stop() {
  _worker.post([r = _r] { r->stop(); });
}

WorkerCallVoice::WorkerCallVoice(std::shared_ptr<DeviceCallVoice> voice)
    : _voice(std::move(voice)),
      _worker(QStringLiteral("orlind-sec-say")),
      _checks(QStringLiteral("orlind-sec-has")) {}

WorkerCallVoice::~WorkerCallVoice() = default;

void WorkerCallVoice::speak(const QString& text, const QString& language,
                            std::function<void(std::optional<CallAudio>)> done) {
  // A null voice is allowed here and in hasVoice: speaking then yields no audio and the check
  // yields false.
  _worker.ask<std::optional<CallAudio>>(
      [v = _voice, text, language] { return v ? v->speak(text, language) : std::nullopt; },
      std::move(done));
}

void WorkerCallVoice::hasVoice(const QString& language, std::function<void(bool)> done) {
  _checks.ask<bool>([v = _voice, language] { return v && v->hasVoice(language); }, std::move(done));
}

}  // namespace orlind::app::secretary
