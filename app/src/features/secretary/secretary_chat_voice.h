#pragma once

// A voice message to the secretary: the microphone of the secretary's chat records through
// the app's one voice recorder, and a finished take is turned into text by the voice
// transcriber in the page's language and sent to the chat as the owner's line. The take is
// deleted in every outcome. Where this computer has no recogniser for the language the
// microphone says so instead of recording. The recording bar of the conversation screen
// shows the take (its locked form: delete or send).

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "secretary/pages/secretary_pages.h"

namespace orlind::app {

class SimulationClock;
class VoiceServices;
struct VoiceTake;

class SecretaryChatVoice : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  // The chat a heard message goes to.
  Q_PROPERTY(orlind::app::SecretaryChatModel* chat READ chat WRITE setChat NOTIFY chatChanged)
  // The page's language ("en", "de_DE"): what the take is heard in.
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
  // Whether the transcriber hears the language here.
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)
  Q_PROPERTY(bool recording READ recording NOTIFY changed)
  Q_PROPERTY(bool transcribing READ transcribing NOTIFY changed)
  Q_PROPERTY(qint64 elapsedMs READ elapsedMs NOTIFY changed)
  Q_PROPERTY(QList<int> trace READ trace NOTIFY changed)
  // What the recording bar asks of a voice: no view-once take, no dictation, no warning of
  // silence here.
  Q_PROPERTY(bool viewOnceOffered READ falseValue CONSTANT)
  Q_PROPERTY(bool hearsNothing READ falseValue CONSTANT)
  Q_PROPERTY(bool viewOnce READ falseValue CONSTANT)
  Q_PROPERTY(bool dictationSupported READ falseValue CONSTANT)

 public:
  static constexpr int kMinTakeMs = 700;

  explicit SecretaryChatVoice(QObject* parent = nullptr);
  // Outside QML: the services, and the clock of the recording's time.
  SecretaryChatVoice(VoiceServices& voice, std::shared_ptr<SimulationClock> clock,
                     QObject* parent = nullptr);
  ~SecretaryChatVoice() override;
  void classBegin() override {}
  void componentComplete() override;

  SecretaryChatModel* chat() const { return _chat; }
  void setChat(SecretaryChatModel* chat);
  QString language() const { return _language; }
  void setLanguage(const QString& language);
  bool available() const;
  bool recording() const { return _since.has_value(); }
  bool transcribing() const { return _transcribing != nullptr; }
  qint64 elapsedMs() const;
  QList<int> trace() const { return QList<int>(_trace.begin(), _trace.end()); }
  bool falseValue() const { return false; }

  // The microphone's tap.
  Q_INVOKABLE void start();
  // The recording bar's delete (false) and send (true).
  Q_INVOKABLE void finishRecording(bool send);
  Q_INVOKABLE void tick() { emit changed(); }
  Q_INVOKABLE void setViewOnce(bool) {}
  Q_INVOKABLE void dictate() {}
  Q_INVOKABLE QString formatDuration(qint64 ms) const;
  Q_INVOKABLE QVariantList bars(const QVariantList& samples, double width, double height,
                                double progress) const;

 signals:
  void chatChanged();
  void languageChanged();
  void availableChanged();
  void changed();
  // A snack of the page: the catalogue key of its text.
  void snack(const QString& key);

 private:
  void attach(VoiceServices& voice, std::shared_ptr<SimulationClock> clock);
  void hear(const VoiceTake& take);
  // The language code the transcriber is asked for.
  QString hearing() const;

  QPointer<VoiceServices> _voice;
  std::shared_ptr<SimulationClock> _clock;
  QPointer<SecretaryChatModel> _chat;
  QString _language;
  std::optional<QDateTime> _since;
  bool _starting = false;
  // The running transcription's cancel flag; none while none runs.
  std::shared_ptr<std::atomic<bool>> _transcribing;
  std::vector<int> _trace;
  // The language the last readiness answer was for, and that answer.
  mutable QString _availableFor;
  mutable bool _available = false;
};

}  // namespace orlind::app
