#pragma once

// The caller's speech as text, turn by turn. The engine feeds every caller chunk (16-bit
// mono PCM at 16000 Hz) while it listens and asks for the turn's text when its voice
// activity detection ends a turn. On this desktop the turns are recognised from files:
// each turn is made ready for the wideband speech model (the phone band folded into the
// upper band, a steady level), written as a WAV file into the call's private folder, handed
// to the voice transcriber and deleted again.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "data/secretary/private_folder.h"

namespace orlind::app {
class VoiceTranscriber;
}

namespace orlind::app::secretary {

class CallRecognizer {
 public:
  virtual ~CallRecognizer() = default;
  // True when recognition runs in the language.
  virtual bool start(const QString& language) = 0;
  // Never blocks on recognition.
  virtual void feed(std::span<const std::int16_t> chunk) = 0;
  // The text of the turn that just ended, or none. Blocking: off the interface thread.
  virtual std::optional<QString> endTurn() = 0;
  virtual bool switchLanguage(const QString& language) = 0;
  // A clip's text in another language, or none. Blocking like `endTurn`.
  virtual std::optional<QString> recognizeAs(const QString& language,
                                             std::span<const std::int16_t> clip) = 0;
  // The secretary languages the recogniser can hear.
  virtual QStringList installedLanguages() const = 0;
  virtual void stop() = 0;
};

class FileTurnRecognizer : public CallRecognizer {
 public:
  static constexpr int kRate = 16000;
  // A turn keeps at most its last 30 s.
  static constexpr std::size_t kMaxTurnSamples = 30 * kRate;

  // `folder` is created 0700 when missing; turn files live there only while they are
  // recognised.
  FileTurnRecognizer(std::shared_ptr<VoiceTranscriber> transcriber, QString folder);
  ~FileTurnRecognizer() override;

  bool start(const QString& language) override;
  void feed(std::span<const std::int16_t> chunk) override;
  std::optional<QString> endTurn() override;
  bool switchLanguage(const QString& language) override;
  std::optional<QString> recognizeAs(const QString& language,
                                     std::span<const std::int16_t> clip) override;
  QStringList installedLanguages() const override;
  void stop() override;

  QString language() const { return _language; }
  std::size_t heldSamples() const { return _held; }

 private:
  bool serves(const QString& language) const;
  std::optional<QString> recognise(const std::vector<std::int16_t>& clip, const QString& language);

  std::shared_ptr<VoiceTranscriber> _transcriber;
  QString _folder;
  QString _language = QStringLiteral("en");
  bool _started = false;
  std::deque<std::vector<std::int16_t>> _chunks;
  std::size_t _held = 0;
  int _counter = 0;
};

// The private per-user folder of the secretary's call audio (turns and spoken lines),
// created 0700; empty when it cannot be made private.
QString secretaryAudioFolder();
// Removes the call audio files (turns and spoken lines) left in `folder`; called when a
// call's record has been written.
void clearCallAudio(const QString& folder);

}  // namespace orlind::app::secretary
