#pragma once

// The owner's persona as the secretary speaks of them: the gender that the greetings'
// grammar follows, how the secretary refers to the owner (empty: it derives the naming
// from the profile name) and the one note it may pass on to callers. Kept in the
// preferences "secretary_gender", "secretary_reference" and "secretary_note", each followed
// by the profile suffix. Texts are cleaned before they are kept (60 code points for the
// reference, 300 for the note); a stored gender that names no member reads as neutral.
//
// Every setter writes its preference first and only then replaces the state.

#include <QObject>
#include <QString>
#include <memory>

#include "secretary_call/persona_owner.h"
#include "shell/state/provider.h"

namespace orlind::app {
class SharedPreferences;
}

namespace orlind::app::secretary {

inline constexpr int kPersonaReferenceMax = 60;
inline constexpr int kPersonaNoteMax = 300;

struct SecretaryPersona {
  OwnerGender gender = OwnerGender::neutral;
  QString reference;
  QString note;
  bool operator==(const SecretaryPersona&) const = default;
};

QString personaGenderKey();
QString personaReferenceKey();
QString personaNoteKey();

class SecretaryPersonaNotifier : public QObject {
  Q_OBJECT
 public:
  // Without preferences the persona is the default one and nothing is kept.
  explicit SecretaryPersonaNotifier(std::shared_ptr<SharedPreferences> prefs,
                                    QObject* parent = nullptr);

  const SecretaryPersona& persona() const { return _persona; }

  void setNote(const QString& text);
  void setReference(const QString& text);
  void setGender(OwnerGender gender);

 signals:
  void personaChanged();

 private:
  void replace(SecretaryPersona next);

  std::shared_ptr<SharedPreferences> _prefs;
  SecretaryPersona _persona;
};

extern const Provider<SecretaryPersonaNotifier> secretaryPersonaProvider;

}  // namespace orlind::app::secretary
