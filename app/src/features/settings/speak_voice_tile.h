#pragma once

// The settings' choice of the voice that reads messages aloud, per language: the
// interface's language and the ones read-aloud recognises from a message's letters
// (English, Russian, Ukrainian), each where the speaker has voices for it. The choice is
// the preference "speak_voice_" and the language code; the default entry removes it. With
// a speaker that has no voices the tile takes no space.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <memory>

#include "shell/state/provider.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {

class SharedPreferences;
class VoiceSpeaker;

// The languages the tile offers, the interface's first, without repeats.
QStringList speakVoiceLanguages(const QString& interfaceLanguage);

class SpeakVoiceSettingsController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(orlind::app::L10nQml* l10n READ l10n WRITE setL10n NOTIFY l10nChanged)
  // One entry per language with voices: code, name (in its own script), voice (the chosen
  // one, "" for the default) and voices.
  Q_PROPERTY(QVariantList languages READ languages NOTIFY languagesChanged)
 public:
  explicit SpeakVoiceSettingsController(QObject* parent = nullptr);
  SpeakVoiceSettingsController(ProviderScope& scope, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  L10nQml* l10n() const { return _l10n; }
  void setL10n(L10nQml* l10n);
  QVariantList languages() const { return _languages; }

  // Keeps `voice` for `language`; "" goes back to the default. A voice the speaker does not
  // have for that language is not stored.
  Q_INVOKABLE void choose(const QString& language, const QString& voice);

 signals:
  void l10nChanged();
  void languagesChanged();

 private:
  void attach(ProviderScope& scope);
  void rebuild();
  QPointer<L10nQml> _l10n;
  VoiceSpeaker* _speaker = nullptr;
  std::shared_ptr<SharedPreferences> _prefs;
  QVariantList _languages;
};

}  // namespace orlind::app
