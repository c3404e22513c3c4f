#pragma once

// What the call engine hears and speaks through. Recognition and synthesis block for up
// to seconds, while the engine must send a phone frame every 20 ms, so the engine only
// sees asynchronous ports: every answer arrives later on the engine's thread, never
// inside the call. `WorkerRecognizer` and `WorkerCallVoice` run the app's blocking
// recogniser and voice on a thread of their own, one call at a time in the order asked;
// destroying a port waits for the call it runs and drops the answers not yet delivered.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "secretary_call/call_voice.h"
#include "data/secretary/audio_codec.h"
#include "data/secretary/serial_worker.h"

namespace orlind::app::secretary {

class CallRecognizer;

// The caller's speech as text, turn by turn (16 kHz chunks in).
class FallbackRecognizer {
 public:
  template <class T>
  using Done = std::function<void(T)>;

  virtual ~FallbackRecognizer() = default;
  virtual void start(const QString& language, Done<bool> done) = 0;
  virtual void feed(Samples chunk16k) = 0;
  // The text of the turn that just ended, or none.
  virtual void endTurn(Done<std::optional<QString>> done) = 0;
  virtual void switchLanguage(const QString& language, Done<bool> done) = 0;
  // A stored turn recognised again in another language; the live stream stays stopped
  // until the next switch.
  virtual void recognizeAs(const QString& language, Samples clip16k,
                           Done<std::optional<QString>> done) = 0;
  virtual void installedLanguages(Done<QStringList> done) = 0;
  // The languages a recogniser that guesses the spoken language chooses among.
  virtual void detectAmong(const QStringList& languages) = 0;
  // The recogniser's partial texts and guessed languages; a recogniser that has none
  // never calls them. Empty functions unsubscribe.
  virtual void onPartial(std::function<void(const QString&)> f) = 0;
  virtual void onDetected(std::function<void(const QString&)> f) = 0;
  virtual void stop() = 0;
};

// Speech synthesis at 8000 Hz.
class SecretaryVoice {
 public:
  virtual ~SecretaryVoice() = default;
  // The line as call audio, or none when no voice could say it.
  virtual void speak(const QString& text, const QString& language,
                     std::function<void(std::optional<CallAudio>)> done) = 0;
  virtual void hasVoice(const QString& language, std::function<void(bool)> done) = 0;
};

class WorkerRecognizer final : public FallbackRecognizer {
 public:
  explicit WorkerRecognizer(std::unique_ptr<CallRecognizer> recognizer);
  ~WorkerRecognizer() override;

  void start(const QString& language, Done<bool> done) override;
  void feed(Samples chunk16k) override;
  void endTurn(Done<std::optional<QString>> done) override;
  void switchLanguage(const QString& language, Done<bool> done) override;
  void recognizeAs(const QString& language, Samples clip16k,
                   Done<std::optional<QString>> done) override;
  void installedLanguages(Done<QStringList> done) override;
  void detectAmong(const QStringList&) override {}
  void onPartial(std::function<void(const QString&)>) override {}
  void onDetected(std::function<void(const QString&)>) override {}
  void stop() override;

 private:
  std::shared_ptr<CallRecognizer> _r;
  SerialWorker _worker;  // last: stopped before the recogniser goes
};

class WorkerCallVoice final : public SecretaryVoice {
 public:
  explicit WorkerCallVoice(std::shared_ptr<DeviceCallVoice> voice);
  ~WorkerCallVoice() override;

  void speak(const QString& text, const QString& language,
             std::function<void(std::optional<CallAudio>)> done) override;
  // Answered on a worker of its own: the check is a look-up in the installed voices, and
  // behind a synthesis it would outlast the engine's bound on a slow machine.
  void hasVoice(const QString& language, std::function<void(bool)> done) override;

 private:
  std::shared_ptr<DeviceCallVoice> _voice;
  SerialWorker _worker;
  SerialWorker _checks;
};

}  // namespace orlind::app::secretary
