#pragma once

// The composer's voice notes: the hands-free recording with its level trace,
// the take held when a call began, sending a take, and the voice bubble's
// playback controls and waveform bars.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <atomic>
#include <memory>
#include <optional>

#include "data/messaging/session_ports.h"
#include "data/voice/voice.h"
#include "data/voice/voice_providers.h"
#include "shell/property_watch.h"
#include "shell/simulation_clock.h"

namespace orlind::app {

class ChatPageSite;
class VoiceServices;
namespace calls {
class ChatVoiceRequest;
}
struct ChatMessage;

// The bars of a waveform in a box: {x, y, h, w, played} each, `x` the bar's
// centre and `y` its top, with round caps making it exactly `h` tall.
QVariantList waveformBars(const std::vector<int>& samples, double width, double height,
                          double progress);

// A music file's title: its name without a trailing extension of 2 to 4
// letters or digits ("File" stands in for no name, as `fallback`).
QString musicTitle(const QString& fileName, const QString& fallback);
// Whole minutes (counting on past an hour), ":" and two-digit seconds.
QString musicClock(qint64 ms);

class VoiceComposer : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool available READ available CONSTANT)
  Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
  Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)
  Q_PROPERTY(qint64 elapsedMs READ elapsedMs NOTIFY elapsedMsChanged)
  // The recording's last levels, 0 to 255, oldest first.
  Q_PROPERTY(QList<int> trace READ trace NOTIFY traceChanged)
  // The microphone has heard nothing for the last second of the recording.
  Q_PROPERTY(bool hearsNothing READ hearsNothing NOTIFY hearsNothingChanged)
  // No sound at all has come from the microphone for the last second, from the press on.
  Q_PROPERTY(bool givesNothing READ givesNothing NOTIFY givesNothingChanged)
  Q_PROPERTY(bool viewOnce READ viewOnce NOTIFY viewOnceChanged)
  Q_PROPERTY(bool viewOnceOffered READ viewOnceOffered NOTIFY viewOnceOfferedChanged)
  Q_PROPERTY(bool held READ held NOTIFY heldChanged)
  // The catalogue key of the held take's row: "voiceStoppedForCall", or "voiceTextNone"
  // when a dictation heard no words.
  Q_PROPERTY(QString heldText READ heldText NOTIFY heldTextChanged)
  // Whether the recording can be turned into the composer's text: the recogniser has a
  // model for the person's language. False while no recording starts or runs: the model
  // folders are read as the page's first recording starts, not as each page is made.
  Q_PROPERTY(bool dictationSupported READ dictationSupported NOTIFY dictationSupportedChanged)
  // A finished dictation is being turned into text.
  Q_PROPERTY(bool dictating READ dictating NOTIFY dictatingChanged)
  Q_PROPERTY(QObject* playback READ playback CONSTANT)
  // Message ids whose voice-text panel is open (for the whole app run, not stored).
  Q_PROPERTY(QStringList openTexts READ openTexts NOTIFY openTextsChanged)
  // The texts of voice notes heard by the speech recogniser (`VoiceTranscripts`).
  Q_PROPERTY(QObject* transcripts READ transcripts CONSTANT)
  // The one video note that plays with sound; becoming loud silences the last one.
  Q_PROPERTY(QString loudVideoNote READ loudVideoNote WRITE setLoudVideoNote NOTIFY loudChanged)
 public:
  static constexpr int kMinTakeMs = 700;
  static constexpr int kTraceLength = 60;

  // What the voice notes use; none of it on a page made without the app.
  struct Ports {
    // The app's recorder and player.
    VoiceServices* voice = nullptr;
    // The chat the call screen asks to record a voice message in.
    calls::ChatVoiceRequest* voiceRequest = nullptr;
    SessionPort<ServiceLinkPort>* link = nullptr;
    SessionPort<MediaPort>* media = nullptr;
    std::shared_ptr<SimulationClock> clock;
  };
  VoiceComposer(ChatPageSite& page, const Ports& ports, QObject* parent);
  ~VoiceComposer() override;
  // The page closes: a note of this chat that is playing stops (another chat's plays on).
  void pageClosing();

  bool available() const { return _voice != nullptr; }
  bool recording() const { return _since.has_value(); }
  bool starting() const { return _starting; }
  qint64 elapsedMs() const;
  QList<int> trace() const { return QList<int>(_trace.begin(), _trace.end()); }
  bool hearsNothing() const { return _hearsNothing && _since.has_value(); }
  bool givesNothing() const { return _givesNothing && (_since || _starting); }
  bool viewOnce() const { return _viewOnce; }
  bool viewOnceOffered() const;
  bool held() const { return _held.has_value(); }
  QString heldText() const;
  bool dictationSupported() const;
  bool dictating() const { return _dictation != nullptr; }
  QObject* playback() const;

  Q_INVOKABLE void startRecording();
  Q_INVOKABLE void finishRecording(bool send);
  Q_INVOKABLE void setViewOnce(bool on);
  // Stops the recording and types what it heard into the composer; a take without
  // words is held in the row above the composer, to delete or send as voice.
  Q_INVOKABLE void dictate();
  // The held take's row: send as voice (never view once) or delete.
  Q_INVOKABLE void sendHeld();
  Q_INVOKABLE void dropHeld();
  // A call of this app began: the running take is kept for later.
  Q_INVOKABLE void holdRecordingForCall();
  // The call screen asked this chat for a voice message instead: recording
  // starts after the current frame, and the request is used up.
  void takeVoiceRequest();
  // The recording bar's clock: the time and the trace move 4 times a second.
  Q_INVOKABLE void tick() { _watch.signalChanges(); }

  // The message menu's "send again" of a voice note on this device: a copy goes out.
  Q_INVOKABLE void resendVoice(const QString& messageId);

  // The voice bubble.
  Q_INVOKABLE void togglePlay(const QString& messageId);
  Q_INVOKABLE void seekTo(const QString& messageId, double fraction);
  Q_INVOKABLE void cycleSpeed();
  Q_INVOKABLE bool isHeard(const QString& messageId) const;
  Q_INVOKABLE QString formatDuration(qint64 ms) const;
  Q_INVOKABLE QString musicTitle(const QString& fileName, const QString& fallback) const {
    return orlind::app::musicTitle(fileName, fallback);
  }
  Q_INVOKABLE QString musicClock(qint64 ms) const { return orlind::app::musicClock(ms); }
  QStringList openTexts() const;
  QObject* transcripts() const;
  QString loudVideoNote() const { return _voice ? _voice->loudVideoNote : QString(); }
  void setLoudVideoNote(const QString& id);
  // Opening a note's text starts its transcription; closing it stops one still running.
  Q_INVOKABLE void toggleVoiceText(const QString& messageId);
  Q_INVOKABLE QVariantList bars(const QVariantList& samples, double width, double height,
                                double progress) const;

  // Whether the device has a network at all; the voice-text fallback asks it.
  std::function<bool()> online = [] { return true; };

 signals:
  // A catalogue key for the page's snack bar.
  void snack(const QString& key);
  void recordingChanged();
  void startingChanged();
  void elapsedMsChanged();
  void traceChanged();
  void hearsNothingChanged();
  void givesNothingChanged();
  void viewOnceChanged();
  void viewOnceOfferedChanged();
  void heldChanged();
  void heldTextChanged();
  void dictationSupportedChanged();
  void dictatingChanged();
  void openTextsChanged();
  void loudChanged();

 private:
  void sendTake(const VoiceTake& take, bool viewOnce);
  // The recording's start once the person may send to this chat.
  void startAfterTrust();
  void endStart();
  static void dropTake(const VoiceTake& take);
  // The language notes and dictations are heard in: the person's own.
  static QString hearingLanguage();
  void transcribeTake(const VoiceTake& take);
  void dictationHeard(const VoiceTake& take, const Transcript& heard);

  ChatPageSite& _page;
  const Ports _p;
  // The app's voice services may go before the page does (at the app's end).
  QPointer<VoiceServices> _voice;
  std::optional<QDateTime> _since;
  bool _starting = false;
  // Counts the starts: a start given up while the safety check still asks never begins.
  int _startAttempt = 0;
  bool _sendWhenStarted = false;
  bool _holdWhenStarted = false;
  std::optional<bool> _pendingSend;
  bool _viewOnce = false;
  std::optional<VoiceTake> _held;
  // Why the take is held: a call stopped its recording, or a dictation heard nothing.
  bool _heldNoWords = false;
  // The running dictation's cancel flag; none while no dictation runs.
  std::shared_ptr<std::atomic<bool>> _dictation;
  // The language the last readiness answer was for, and that answer.
  mutable QString _dictationLanguage;
  mutable bool _dictationReady = false;
  std::vector<int> _trace;
  bool _hearsNothing = false;
  bool _givesNothing = false;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
