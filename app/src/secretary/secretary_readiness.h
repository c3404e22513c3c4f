#pragma once

// What the secretary needs to take calls in a language, and the small shared settings
// around it: the app's language and the secretary's, the language of the calls (the app's
// when the secretary speaks it, else the SIM country's), the readiness check (a speech
// model and a voice for the language, and a push token: a call wakes the app only by
// push), the issue the settings page shows when a language check failed, whether an app
// call holds the audio, and the SIM's MCC-MNC (this desktop has no SIM: empty).

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "shell/state/provider.h"
#include "data/voice/voice_transcriber.h"

namespace orlind::app {
struct AppSettings;
class PushService;
class SettingsNotifier;
class VoiceSpeaker;
}  // namespace orlind::app

namespace orlind::app::secretary {

struct SecretaryReadiness {
  QString langCheck;
  SpeechModelState recognizer = SpeechModelState::Unavailable;
  bool voice = false;
  bool push = false;
  // The language can be heard and spoken.
  bool languageReady() const { return recognizer == SpeechModelState::Installed && voice; }
  // Calls can be answered: a call reaches this device only through a push wake.
  bool ready() const { return languageReady() && push; }
  bool operator==(const SecretaryReadiness&) const = default;
};

// The chosen app language, else the first of the platform's languages (current codes:
// "iw" is "he"), else "en".
QString appLanguageOf(const AppSettings& settings, const QStringList& platformLanguages);
QString appLanguageOf(const AppSettings& settings);
// The app language when the secretary speaks it, else "en": the language of its texts.
QString secretaryLanguage(const AppSettings& settings);

// The recogniser's state for one language: installed when the language has a model, else
// what the transcriber says of itself, and unavailable when it serves other languages only.
SpeechModelState recognizerStateFor(const VoiceTranscriber& transcriber, const QString& language);
// Asks the transcriber, the speaker and the push service (none: no push) and answers on
// the interface thread.
void checkSecretaryReady(const VoiceTranscriber& transcriber, const VoiceSpeaker& speaker,
                         PushService* push, const QString& language,
                         std::function<void(SecretaryReadiness)> done);

// The last failed language check of the duty; none while the language is ready.
class SecretaryLanguageIssueNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  const std::optional<SecretaryReadiness>& issue() const { return _issue; }
  void set(std::optional<SecretaryReadiness> issue);

 signals:
  void issueChanged();

 private:
  std::optional<SecretaryReadiness> _issue;
};

// The language of the secretary's calls, computed again when the app language changes.
class SecretaryCallLanguage : public QObject {
  Q_OBJECT
 public:
  SecretaryCallLanguage(SettingsNotifier* settings, std::function<QString()> simMccMnc,
                        QObject* parent = nullptr);
  QString language() const { return _language; }

 signals:
  void languageChanged();

 private:
  void update();
  SettingsNotifier* _settings;
  std::function<QString()> _simMccMnc;
  QString _language;
};

template <class F>
class SecretaryFunction : public QObject {
 public:
  explicit SecretaryFunction(std::function<F> fn) : fn(std::move(fn)) {}
  std::function<F> fn;
};
using SecretaryReadinessCheck =
    SecretaryFunction<void(const QString& language, std::function<void(SecretaryReadiness)> done)>;
using SecretaryFlag = SecretaryFunction<bool()>;
using SecretaryText = SecretaryFunction<QString()>;

extern const Provider<SecretaryText> simMccMncProvider;
extern const Provider<SecretaryReadinessCheck> secretaryReadinessProvider;
extern const Provider<SecretaryLanguageIssueNotifier> secretaryLanguageIssueProvider;
extern const Provider<SecretaryCallLanguage> secretaryCallLanguageProvider;
// True while a one-to-one call exists or a group call is in any phase but idle.
extern const Provider<SecretaryFlag> orlindCallActiveProvider;

}  // namespace orlind::app::secretary
