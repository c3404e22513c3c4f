/*
 * Collects a caller's turn in memory and recognises it through a temporary WAV file. A successful
 * start must come before feed keeps anything; endTurn joins the held chunks and empties the
 * buffer, while recognizeAs works on a clip of its own and leaves the buffer and the language
 * alone. Both end in recognise, which writes, transcribes and deletes one file.
 */
#include "secretary_call/call_recognizer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "secretary_call/persona_lang.h"
#include "data/secretary/audio_codec.h"
#include "data/voice/voice_transcriber.h"

namespace orlind::app::secretary {

QString secretaryAudioFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  if (base.isEmpty()) return {};
  const QString folder = QDir(base).filePath(QStringLiteral("secretary_audio"));
  return makePrivateFolder(folder) ? folder : QString();
}

void clearCallAudio(const QString& folder) {
  // An empty path would make QDir mean the working directory, and matching files there would be
  // deleted.
  if (folder.isEmpty()) return;
  const QDir dir(folder);
  for (const QFileInfo& f :
       dir.entryInfoList({QStringLiteral("sec-turn-*"), QStringLiteral("spoken-*")},
                         QDir::Files | QDir::Hidden | QDir::System)) {
    QFile::remove(f.absoluteFilePath());
  }
}

FileTurnRecognizer::FileTurnRecognizer(std::shared_ptr<VoiceTranscriber> transcriber,
                                       QString folder)
    : _transcriber(std::move(transcriber)), _folder(std::move(folder)) {}

FileTurnRecognizer::~FileTurnRecognizer() {
  stop();
}

bool FileTurnRecognizer::serves(const QString& language) const {
  return _transcriber && _transcriber->canTranscribe() && isSecretaryLanguage(language) &&
         _transcriber->supports(language);
}

bool FileTurnRecognizer::start(const QString& language) {
  _language = language;
  // A failed start still stores the language, but with _started false the turn methods give
  // nothing.
  _started = serves(language) && makePrivateFolder(_folder);
  return _started;
}

void FileTurnRecognizer::feed(std::span<const std::int16_t> chunk) {
  if (!_started || chunk.empty()) return;
  std::vector<std::int16_t> kept(chunk.begin(), chunk.end());
  // One chunk alone over the bound keeps only its end.
  if (kept.size() > kMaxTurnSamples) kept.erase(kept.begin(), kept.end() - kMaxTurnSamples);
  _held += kept.size();
  _chunks.push_back(std::move(kept));
  // Drops whole chunks from the front: 300000 and 200000 samples exceed 480000, so 200000 remain.
  // The newest chunk was cut to the bound above, so it is never dropped itself.
  while (_held > kMaxTurnSamples && !_chunks.empty()) {
    _held -= _chunks.front().size();
    _chunks.pop_front();
  }
}

std::optional<QString> FileTurnRecognizer::recognise(const std::vector<std::int16_t>& clip,
                                                     const QString& language) {
  if (clip.empty() || !makePrivateFolder(_folder)) return std::nullopt;
  // The counter keeps apart the names of two clips made in the same millisecond. The prefix must
  // match the pattern in clearCallAudio, which removes files left behind.
  const QString path =
      QDir(_folder).filePath(QStringLiteral("sec-turn-%1-%2.wav")
                                 .arg(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000)
                                 .arg(++_counter));
  std::optional<QString> text;
  // The turn is phone audio doubled to 16000 Hz; the recogniser's wideband model hears it
  // far better with the upper band folded in.
  if (writeWav(path, phoneTurnForRecogniser(clip))) {
    const Transcript t = _transcriber->transcribe(path, language);
    if (t.kind == Transcript::Kind::Done && !t.text.trimmed().isEmpty()) text = t.text.trimmed();
  }
  // Reached after a failed write or transcription too, as a partial file may exist.
  QFile::remove(path);
  return text;
}

std::optional<QString> FileTurnRecognizer::endTurn() {
  std::vector<std::int16_t> clip;
  clip.reserve(_held);
  for (const auto& c : _chunks) clip.insert(clip.end(), c.begin(), c.end());
  // Emptied before the _started test and the slow recognition, so the turn's audio is used once
  // whatever the result.
  _chunks.clear();
  _held = 0;
  if (!_started) return std::nullopt;
  return recognise(clip, _language);
}

bool FileTurnRecognizer::switchLanguage(const QString& language) {
  // A refusal keeps the old language. After a success, audio already held is recognised in the new
  // one at endTurn.
  if (!_started || !serves(language)) return false;
  _language = language;
  return true;
}

std::optional<QString> FileTurnRecognizer::recognizeAs(const QString& language,
                                                       std::span<const std::int16_t> clip) {
  if (!_started || !serves(language) || clip.empty()) return std::nullopt;
  const std::size_t n = std::min(clip.size(), kMaxTurnSamples);
  return recognise(std::vector<std::int16_t>(clip.end() - n, clip.end()), language);
}

QStringList FileTurnRecognizer::installedLanguages() const {
  QStringList out;
  for (const QString& l : secretaryLanguages()) {
    if (serves(l)) out << l;
  }
  return out;
}

void FileTurnRecognizer::stop() {
  _chunks.clear();
  _held = 0;
  _started = false;
}

}  // namespace orlind::app::secretary
