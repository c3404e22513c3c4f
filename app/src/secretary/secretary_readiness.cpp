/*
 * Settles which language the secretary uses and whether this device can take calls in it.
 * appLanguageOf() picks the app's language, and both the language of the secretary's texts and
 * that of its calls start from it. checkSecretaryReady() fills one SecretaryReadiness, the speech
 * parts at once and the push part through two nested callbacks, then hands it to done.
 * SecretaryCallLanguage recomputes its language whenever the settings report a new language code.
 * The readiness and call-active providers look their services up at each question, not when they
 * are built.
 */
#include "secretary/secretary_readiness.h"

#include <QPointer>
#include <memory>

#include "secretary/call_providers.h"
#include "secretary_call/persona_lang.h"
#include "calls/call_controller.h"
#include "calls/call_services.h"
#include "calls/group/group_call_controller.h"
#include "calls/group/group_call_services.h"
#include "shell/settings.h"
#include "data/voice/voice_providers.h"
#include "data/voice/voice_speaker.h"
#include "l10n/device_languages.h"
#include "pushes/push_registration.h"
#include "pushes/push_service.h"

namespace orlind::app::secretary {

// A chosen code that is blank, or for which deviceLanguages() returns nothing, does not end the
// search: it falls through to the platform's list.
QString appLanguageOf(const AppSettings& settings, const QStringList& platformLanguages) {
  if (settings.languageCode && !settings.languageCode->trimmed().isEmpty()) {
    const QStringList chosen = deviceLanguages({settings.languageCode->trimmed()});
    if (!chosen.isEmpty()) return chosen.first();
  }
  const QStringList platform = deviceLanguages(platformLanguages);
  return platform.isEmpty() ? QStringLiteral("en") : platform.first();
}

QString appLanguageOf(const AppSettings& settings) {
  return appLanguageOf(settings, devicePreferredLanguages());
}

QString secretaryLanguage(const AppSettings& settings) {
  return secretaryLangOf(appLanguageOf(settings));
}

// A transcriber whose model serves other languages must not pass as Installed for this one, so
// that single state is turned into Unavailable. Its other states go through as they are: Missing
// stays Missing, which is what lets switchMessage() offer the download.
SpeechModelState recognizerStateFor(const VoiceTranscriber& transcriber, const QString& language) {
  if (transcriber.supports(language)) return SpeechModelState::Installed;
  const SpeechModelState own = transcriber.modelState();
  return own == SpeechModelState::Installed ? SpeechModelState::Unavailable : own;
}

// The transcriber and the speaker are used only before the first callback, so they need not
// outlive this call. Without a push service, done runs before this function returns; otherwise it
// runs from the service's callbacks, so callers must cope with both.
void checkSecretaryReady(const VoiceTranscriber& transcriber, const VoiceSpeaker& speaker,
                         PushService* push, const QString& language,
                         std::function<void(SecretaryReadiness)> done) {
  SecretaryReadiness r;
  r.langCheck = language;
  r.recognizer = recognizerStateFor(transcriber, language);
  r.voice = !language.trimmed().isEmpty() && !speaker.voices(language).isEmpty();
  if (!push) return done(r);
  QPointer<PushService> service(push);
  push->isAvailable([service, r, done = std::move(done)](bool available) mutable {
    // The service may have been destroyed while it was being asked. The check still ends with an
    // answer, with push left false.
    if (!available || !service) return done(r);
    service->token([r, done = std::move(done)](std::optional<QString> token) mutable {
      r.push = token && !token->isEmpty();
      done(r);
    });
  });
}

// The new issue is in place before the signal, so a slot reading issue() sees it. Setting an equal
// issue emits nothing.
void SecretaryLanguageIssueNotifier::set(std::optional<SecretaryReadiness> issue) {
  if (issue == _issue) return;
  _issue = std::move(issue);
  emit issueChanged();
}

SecretaryCallLanguage::SecretaryCallLanguage(SettingsNotifier* settings,
                                             std::function<QString()> simMccMnc, QObject* parent)
    : QObject(parent), _settings(settings), _simMccMnc(std::move(simMccMnc)) {
  if (_settings)
    connect(_settings, &SettingsNotifier::languageCodeChanged, this,
            &SecretaryCallLanguage::update);
  // The first computation fills language() before a caller can connect, so its signal reaches
  // nobody and the starting value has to be read.
  update();
}

void SecretaryCallLanguage::update() {
  const QString app = _settings ? appLanguageOf(_settings->value()) : QStringLiteral("en");
  // The SIM is asked only when the app's language is not one the secretary speaks.
  const QString lang = isSecretaryLanguage(app)
                           ? app
                           : chooseSecretaryLang(app, _simMccMnc ? _simMccMnc() : QString());
  // Two app languages can lead to the same call language; listeners then hear nothing.
  if (lang == _language) return;
  _language = lang;
  emit languageChanged();
}

// No host channel answers for the SIM on this desktop: no country, and nothing to log.
const Provider<SecretaryText> simMccMncProvider{
    "simMccMncProvider",
    [](ProviderScope&) { return std::make_unique<SecretaryText>([] { return QString(); }); }};

const Provider<SecretaryReadinessCheck> secretaryReadinessProvider{
    "secretaryReadinessProvider", [](ProviderScope& s) {
      return std::make_unique<SecretaryReadinessCheck>(
          [&s](const QString& language, std::function<void(SecretaryReadiness)> done) {
            VoiceServices& voices = s.read(voiceServicesProvider);
            checkSecretaryReady(voices.transcriber(), voices.speaker(),
                                &s.read(pushServiceProvider), language, std::move(done));
          });
    }};

const Provider<SecretaryLanguageIssueNotifier> secretaryLanguageIssueProvider{
    "secretaryLanguageIssueProvider",
    [](ProviderScope&) { return std::make_unique<SecretaryLanguageIssueNotifier>(); }};

const Provider<SecretaryCallLanguage> secretaryCallLanguageProvider{
    "secretaryCallLanguageProvider", [](ProviderScope& s) {
      // The SIM text is captured by reference and its function is called anew for each update that
      // needs it.
      SecretaryText& sim = s.read(simMccMncProvider);
      return std::make_unique<SecretaryCallLanguage>(&s.read(settingsProvider),
                                                     [&sim] { return sim.fn(); });
    }};

const Provider<SecretaryFlag> orlindCallActiveProvider{
    "orlindCallActiveProvider", [](ProviderScope& s) {
      // Computed afresh at each call. The flag has no change signal, so a caller must ask again
      // for a current answer.
      return std::make_unique<SecretaryFlag>([&s] {
        // Only calls that exist are asked: reading the providers would make them.
        if (s.exists(calls::callServicesProvider) &&
            s.read(calls::callServicesProvider).controller().state().has_value())
          return true;
        return s.exists(calls::groupCallServicesProvider) &&
               s.read(calls::groupCallServicesProvider).controller().phase() !=
                   calls::GroupCallController::Phase::idle;
      });
    }};

}  // namespace orlind::app::secretary
