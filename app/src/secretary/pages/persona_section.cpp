/*
 * Connects the persona settings page to the stored persona. The services object gathers the
 * persona, owner name, call language and language issue and reports a change in any of them
 * through one signal; its provider at the end feeds it from the notifiers and the profile port.
 * The section keeps its own copies of the two text fields and writes each back after a pause in
 * typing, or on destruction if a save is still pending. Gender is written at once.
 */
#include "secretary/pages/persona_section.h"

#include "secretary/call_providers.h"
#include "secretary_call/persona_lang.h"
#include "secretary_call/persona_owner.h"
#include "secretary_call/persona_replies.h"
#include "secretary_call/persona_settings.h"
#include "secretary/secretary_readiness.h"
#include "shell/settings.h"
#include "shell/state/scope_of.h"
#include "data/messaging/messaging_clock.h"
#include "data/messaging/session_ports.h"
#include "data/profiles/profile_providers.h"
#include "l10n/l10n_lookup.h"

namespace orlind::app {

using secretary::SecretaryPersonaNotifier;

// A null clock is replaced by the system clock, so clock() gives sections one to schedule on.
SecretaryPersonaServices::SecretaryPersonaServices(SecretaryPersonaNotifier& persona,
                                                   std::shared_ptr<SimulationClock> clock,
                                                   QObject* parent)
    : QObject(parent),
      persona(persona),
      _clock(clock ? std::move(clock) : systemSimulationClock()) {
  connect(&persona, &SecretaryPersonaNotifier::personaChanged, this,
          &SecretaryPersonaServices::changed);
}

SecretaryPersonaServices* SecretaryPersonaServices::of(QObject* object) {
  return holderOf(object, secretaryPersonaServicesProvider);
}

void SecretaryPersonaServices::setOwnerName(const QString& name) {
  // The profile is read again on every session change and usually brings the same name; the test
  // keeps that from redrawing the page.
  if (name == _ownerName) return;
  _ownerName = name;
  emit changed();
}

void SecretaryPersonaServices::setLanguage(const QString& code) {
  // An empty code is ignored, so the last known language stays in use.
  if (code.isEmpty() || code == _language) return;
  _language = code;
  emit changed();
}

void SecretaryPersonaServices::setIssue(std::optional<PersonaLanguageIssue> issue) {
  if (issue == _issue) return;
  _issue = std::move(issue);
  emit changed();
}

SecretaryPersonaSectionModel::SecretaryPersonaSectionModel(QObject* parent) : QObject(parent) {}
SecretaryPersonaSectionModel::SecretaryPersonaSectionModel(SecretaryPersonaServices& services,
                                                           QObject* parent)
    : QObject(parent) {
  attach(services);
}

// Leaving the page right after typing keeps the text.
SecretaryPersonaSectionModel::~SecretaryPersonaSectionModel() {
  *_alive = false;
  // The saves below change the persona; this half-gone section is no longer told.
  if (_s) disconnect(_s, nullptr, this, nullptr);
  // A timer still set means typed text that has not been saved; without one, nothing is written.
  // The save cancels the timer too, so its callback cannot fire later.
  if (_referenceTimer) saveReference();
  if (_noteTimer) saveNote();
}

void SecretaryPersonaSectionModel::componentComplete() {
  if (auto* s = SecretaryPersonaServices::of(this)) attach(*s);
}

// The fields are assigned directly because setReference() and setNote() would start save timers
// for text that is already stored. Later persona changes refresh the derived values but do not
// overwrite the fields.
void SecretaryPersonaSectionModel::attach(SecretaryPersonaServices& services) {
  _s = &services;
  _clock = services.clock();
  const secretary::SecretaryPersona& p = services.persona.persona();
  _reference = p.reference;
  _note = p.note;
  connect(&services, &SecretaryPersonaServices::changed, this,
          &SecretaryPersonaSectionModel::changed);
  emit referenceChanged();
  emit noteChanged();
  emit changed();
}

// Harmless without a timer, so callers need not test first.
void SecretaryPersonaSectionModel::cancel(std::optional<SimulationClock::TimerId>& timer) {
  if (timer && _clock) _clock->cancel(*timer);
  timer.reset();
}

// Every edit restarts the pause, so a burst of typing ends in one save of the last text. Setting
// the same text again neither signals nor extends the pause.
void SecretaryPersonaSectionModel::setReference(const QString& text) {
  if (text == _reference) return;
  _reference = text;
  emit referenceChanged();
  emit changed();  // the preview follows the typing
  if (!_clock) return;
  cancel(_referenceTimer);
  std::weak_ptr<bool> alive = _alive;
  _referenceTimer = _clock->schedule(kReferenceSaveMs, [this, alive] {
    // Tested before any member is touched, as the section may be gone when the timer fires.
    if (alive.expired()) return;
    // The timer has fired, so its id is forgotten first and saveReference() has nothing to cancel.
    _referenceTimer.reset();
    saveReference();
  });
}

// Has its own timer, so typing here does not delay the save of the reference. Only noteChanged is
// emitted, as the greeting does not use the note.
void SecretaryPersonaSectionModel::setNote(const QString& text) {
  if (text == _note) return;
  _note = text;
  emit noteChanged();
  if (!_clock) return;
  cancel(_noteTimer);
  std::weak_ptr<bool> alive = _alive;
  _noteTimer = _clock->schedule(kNoteSaveMs, [this, alive] {
    if (alive.expired()) return;
    _noteTimer.reset();
    saveNote();
  });
}

// Cancelling first keeps a direct call from being followed by a second save of the same text.
void SecretaryPersonaSectionModel::saveReference() {
  cancel(_referenceTimer);
  if (_s) _s->persona.setReference(_reference);
}

void SecretaryPersonaSectionModel::saveNote() {
  cancel(_noteTimer);
  if (_s) _s->persona.setNote(_note);
}

void SecretaryPersonaSectionModel::chooseGender(const QString& name) {
  if (_s) _s->persona.setGender(ownerGenderOf(name));
}

// Neutral stands in until services are attached.
QString SecretaryPersonaSectionModel::gender() const {
  return ownerGenderName(_s ? _s->persona.persona().gender : OwnerGender::neutral);
}

// Built from the owner's name, gender and call language, not from the typed reference, so it does
// not follow the typing.
QString SecretaryPersonaSectionModel::defaultReference() const {
  if (!_s) return {};
  return ownerReference(_s->ownerName(), _s->persona.persona().gender, _s->language());
}

// Uses the text in the field rather than the saved reference, so the preview is ahead of the store
// until the pause ends.
QString SecretaryPersonaSectionModel::greeting() const {
  if (!_s) return {};
  return secretary::greeting(_s->language(), _s->ownerName(), _s->persona.persona().gender,
                             _reference);
}

QString SecretaryPersonaSectionModel::languageName() const {
  return _s ? secretaryLanguageName(_s->language()) : QString();
}

// With the recognizer installed, the voice is named as missing; otherwise the recognizer is, even
// if the voice is missing as well.
QString SecretaryPersonaSectionModel::issueKey() const {
  if (!_s || !_s->issue()) return {};
  return _s->issue()->recognizerInstalled ? QStringLiteral("secretaryMissingVoiceInDesktop")
                                          : QStringLiteral("secretaryMissingRecognizerInDesktop");
}

// The language of the failed check, which may differ from the one languageName() shows.
QString SecretaryPersonaSectionModel::issueLanguageName() const {
  return _s && _s->issue() ? secretaryLanguageName(_s->issue()->language) : QString();
}

namespace {

// The answer may come after the services are destroyed, hence the guarded pointer. A successful
// read without a profile or name sets an empty name, unlike a failed read.
void readOwnerName(SessionPort<ProfilePort>& profiles,
                   QPointer<SecretaryPersonaServices> services) {
  profiles->myProfile([services](MessagingResult<std::optional<Profile>> profile) {
    if (!services) return;
    // A failed read keeps the name known before.
    if (profile)
      services->setOwnerName(*profile ? (*profile)->name.value_or(QString()).trimmed() : QString());
  });
}

}  // namespace

const Provider<SecretaryPersonaServices> secretaryPersonaServicesProvider{
    "secretaryPersonaServicesProvider", [](ProviderScope& s) {
      auto services = std::make_unique<SecretaryPersonaServices>(
          s.read(secretary::secretaryPersonaProvider), s.read(messagingClockProvider).shared());
      // The connections below use this pointer as their context, so they end with the services and
      // their callbacks do not meet a dead object.
      SecretaryPersonaServices* p = services.get();
      // The language calls start in, and what the duty's last language check missed.
      secretary::SecretaryCallLanguage& language = s.read(secretary::secretaryCallLanguageProvider);
      // The signal covers only later changes, so the current language is taken here.
      p->setLanguage(language.language());
      QObject::connect(&language, &secretary::SecretaryCallLanguage::languageChanged, p,
                       [p, &language] { p->setLanguage(language.language()); });
      secretary::SecretaryLanguageIssueNotifier& issues = s.read(secretary::secretaryLanguageIssueProvider);
      QObject::connect(&issues, &secretary::SecretaryLanguageIssueNotifier::issueChanged, p, [p, &issues] {
        const auto& i = issues.issue();
        // Example: a recognizer in any state but Installed gives false, and issueKey() then names
        // the recognizer. No issue clears the one shown before.
        p->setIssue(i ? std::optional(PersonaLanguageIssue{i->langCheck, i->recognizer == SpeechModelState::Installed})
                      : std::nullopt);
      });
      SessionPort<ProfilePort>& profiles = s.read(profilePortProvider);
      // The name is read when the own profile is saved, when the session changes, and once now for
      // the first value.
      auto reread = [p, &profiles] { readOwnerName(profiles, p); };
      QObject::connect(&s.read(ownProfileSavesProvider), &OwnProfileSaves::saved, p, reread);
      QObject::connect(&s.read(messagingSessionProvider), &MessagingSession::changed, p, reread);
      reread();
      return services;
    }};

}  // namespace orlind::app
