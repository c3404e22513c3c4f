/*
 * Keeps the owner's persona in memory and stores each edit under a key of the current profile. The
 * preferences are read once, in the constructor; afterwards the setters only write them, and
 * readers get the copy held here. A setter stores its value, changes one field of a copied persona
 * and hands the copy to replace(), which decides whether listeners hear of it.
 */
#include "secretary_call/persona_settings.h"

#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"

namespace orlind::app::secretary {

QString personaGenderKey() {
  return QStringLiteral("secretary_gender") + profileSuffix();
}
QString personaReferenceKey() {
  return QStringLiteral("secretary_reference") + profileSuffix();
}
QString personaNoteKey() {
  return QStringLiteral("secretary_note") + profileSuffix();
}

SecretaryPersonaNotifier::SecretaryPersonaNotifier(std::shared_ptr<SharedPreferences> prefs,
                                                   QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)) {
  if (!_prefs) return;
  _persona.gender = ownerGenderOf(_prefs->getString(personaGenderKey()));
  _persona.reference = _prefs->getString(personaReferenceKey()).value_or(QString());
  _persona.note = _prefs->getString(personaNoteKey()).value_or(QString());
}

void SecretaryPersonaNotifier::replace(SecretaryPersona next) {
  // An equal persona ends here, so setting the same value twice stores it twice but signals once
  // at most. Texts arrive already cleaned, so an edit that cleaning undoes stays silent too.
  if (next == _persona) return;
  _persona = std::move(next);
  emit personaChanged();
}

void SecretaryPersonaNotifier::setNote(const QString& text) {
  const QString note = cleanOwnerText(text, kPersonaNoteMax);
  if (_prefs) _prefs->setString(personaNoteKey(), note);
  // Starting from a copy of the whole persona keeps the other two fields as they are.
  SecretaryPersona next = _persona;
  next.note = note;
  replace(std::move(next));
}

void SecretaryPersonaNotifier::setReference(const QString& text) {
  const QString reference = cleanOwnerText(text, kPersonaReferenceMax);
  if (_prefs) _prefs->setString(personaReferenceKey(), reference);
  SecretaryPersona next = _persona;
  next.reference = reference;
  replace(std::move(next));
}

void SecretaryPersonaNotifier::setGender(OwnerGender gender) {
  if (_prefs) _prefs->setString(personaGenderKey(), ownerGenderName(gender));
  SecretaryPersona next = _persona;
  next.gender = gender;
  replace(std::move(next));
}

const Provider<SecretaryPersonaNotifier> secretaryPersonaProvider{
    "secretaryPersonaProvider", [](ProviderScope& s) {
      return std::make_unique<SecretaryPersonaNotifier>(preferencesIfSet(s));
    }};

}  // namespace orlind::app::secretary
