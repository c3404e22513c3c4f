/*
 * Turns the speaker's voices and the stored choices into the list the tile shows, and writes a new
 * choice back. attach() fetches the speaker and the preferences from the scope; until then the
 * list is empty. A catalogue change or a stored choice leads to rebuild(), which computes the
 * whole list afresh instead of editing it in place.
 */
#include "features/settings/speak_voice_tile.h"

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "shell/state/scope_of.h"
#include "data/voice/voice_providers.h"
#include "data/voice/voice_speaker.h"
#include "l10n/language_names.h"

namespace orlind::app {

namespace {
const QString kPrefix = QStringLiteral("speak_voice_");
}

// The base language is lower-cased before the repeat check: "uk_UA" becomes "uk" and gives uk, en,
// ru, whereas "de" gives de, en, ru, uk. An empty name leaves the three fixed codes.
QStringList speakVoiceLanguages(const QString& interfaceLanguage) {
  // "pt-BR" and "pt_BR" speak as "pt".
  const QString own =
      interfaceLanguage.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
  QStringList out;
  if (!own.isEmpty()) out << own;
  for (const char* code : {"en", "ru", "uk"})
    if (!out.contains(QLatin1String(code))) out << QString::fromLatin1(code);
  return out;
}

SpeakVoiceSettingsController::SpeakVoiceSettingsController(QObject* parent) : QObject(parent) {}

SpeakVoiceSettingsController::SpeakVoiceSettingsController(ProviderScope& scope, QObject* parent)
    : QObject(parent) {
  attach(scope);
}

void SpeakVoiceSettingsController::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void SpeakVoiceSettingsController::attach(ProviderScope& scope) {
  _speaker = &scope.read(voiceServicesProvider).speaker();
  _prefs = preferencesIfSet(scope);
  rebuild();
}

void SpeakVoiceSettingsController::setL10n(L10nQml* l10n) {
  if (_l10n == l10n) return;
  // Without this the old catalogue's catalogueChanged would go on causing rebuilds here.
  if (_l10n) disconnect(_l10n, nullptr, this, nullptr);
  _l10n = l10n;
  if (_l10n)
    connect(_l10n, &L10nQml::catalogueChanged, this, &SpeakVoiceSettingsController::rebuild);
  emit l10nChanged();
  rebuild();
}

void SpeakVoiceSettingsController::rebuild() {
  QVariantList out;
  if (_speaker) {
    for (const QString& code : speakVoiceLanguages(_l10n ? _l10n->localeName() : QString())) {
      const QStringList voices = _speaker->voices(code);
      if (voices.isEmpty()) continue;
      const QString chosen =
          _prefs ? _prefs->getString(kPrefix + code).value_or(QString()) : QString();
      const QString name = languageNativeName(code);
      out.append(QVariantMap{{"code", code},
                             {"name", name.isEmpty() ? code : name},
                             // A stored voice the speaker no longer has reads as the default.
                             {"voice", voices.contains(chosen) ? chosen : QString()},
                             {"voices", voices}});
    }
  }
  // Comparing whole lists spares QML a reset when nothing it shows has changed, for instance after
  // choosing the voice already in use.
  if (out == _languages) return;
  _languages = out;
  emit languagesChanged();
}

void SpeakVoiceSettingsController::choose(const QString& language, const QString& voice) {
  if (!_prefs || !_speaker || language.isEmpty()) return;
  if (voice.isEmpty()) {
    _prefs->remove(kPrefix + language);
  } else {
    if (!_speaker->voices(language).contains(voice)) return;
    _prefs->setString(kPrefix + language, voice);
  }
  rebuild();
}

}  // namespace orlind::app
