#pragma once

// The persona part of the secretary settings: the owner's gender for the greetings'
// grammar, how the secretary refers to the owner (with the naming it would use by itself
// as the hint) and the greeting callers would hear, the note for callers, the language
// calls start in and, when this device lacks something for that language, what it lacks.
//
// The fields are saved a while after the last edit (900 ms for the reference, 600 ms for
// the note) so that typing does not write on every key; a section that goes away with an
// edit still pending saves it at once.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <memory>
#include <optional>

#include "shell/simulation_clock.h"
#include "shell/state/provider.h"

namespace orlind::app::secretary {
class SecretaryPersonaNotifier;
}

namespace orlind::app {

// The piece this device lacks to run the secretary in `language`: the speech recogniser,
// or, when that is installed, the voice.
struct PersonaLanguageIssue {
  QString language;
  bool recognizerInstalled = false;
  bool operator==(const PersonaLanguageIssue&) const = default;
};

// What the section shows beside the persona, set by whoever follows it: the own profile's
// name, the language calls start in and its missing piece.
class SecretaryPersonaServices : public QObject {
  Q_OBJECT
 public:
  SecretaryPersonaServices(secretary::SecretaryPersonaNotifier& persona,
                           std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);
  static SecretaryPersonaServices* of(QObject* object);

  secretary::SecretaryPersonaNotifier& persona;
  std::shared_ptr<SimulationClock> clock() const { return _clock; }

  QString ownerName() const { return _ownerName; }
  void setOwnerName(const QString& name);
  QString language() const { return _language; }
  void setLanguage(const QString& code);
  const std::optional<PersonaLanguageIssue>& issue() const { return _issue; }
  void setIssue(std::optional<PersonaLanguageIssue> issue);

 signals:
  void changed();

 private:
  std::shared_ptr<SimulationClock> _clock;
  QString _ownerName;
  QString _language = QStringLiteral("en");
  std::optional<PersonaLanguageIssue> _issue;
};

class SecretaryPersonaSectionModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // "male", "female" or "neutral".
  Q_PROPERTY(QString gender READ gender NOTIFY changed)
  // The fields' texts, filled once from the persona.
  Q_PROPERTY(QString reference READ reference WRITE setReference NOTIFY referenceChanged)
  Q_PROPERTY(QString note READ note WRITE setNote NOTIFY noteChanged)
  // The naming the secretary uses when the reference is left empty ("" when it has none).
  Q_PROPERTY(QString defaultReference READ defaultReference NOTIFY changed)
  // The greeting with the reference as typed.
  Q_PROPERTY(QString greeting READ greeting NOTIFY changed)
  Q_PROPERTY(QString languageName READ languageName NOTIFY changed)
  // A catalogue key, empty when nothing is missing, and the language it names.
  Q_PROPERTY(QString issueKey READ issueKey NOTIFY changed)
  Q_PROPERTY(QString issueLanguageName READ issueLanguageName NOTIFY changed)

 public:
  static constexpr int kReferenceSaveMs = 900;
  static constexpr int kNoteSaveMs = 600;

  explicit SecretaryPersonaSectionModel(QObject* parent = nullptr);
  explicit SecretaryPersonaSectionModel(SecretaryPersonaServices& services,
                                        QObject* parent = nullptr);
  ~SecretaryPersonaSectionModel() override;
  void classBegin() override {}
  void componentComplete() override;

  QString gender() const;
  QString reference() const { return _reference; }
  void setReference(const QString& text);
  QString note() const { return _note; }
  void setNote(const QString& text);
  QString defaultReference() const;
  QString greeting() const;
  QString languageName() const;
  QString issueKey() const;
  QString issueLanguageName() const;

  // Saved at once.
  Q_INVOKABLE void chooseGender(const QString& name);

 signals:
  void changed();
  void referenceChanged();
  void noteChanged();

 private:
  void attach(SecretaryPersonaServices& services);
  void saveReference();
  void saveNote();
  void cancel(std::optional<SimulationClock::TimerId>& timer);

  QPointer<SecretaryPersonaServices> _s;
  std::shared_ptr<SimulationClock> _clock;
  QString _reference, _note;
  std::optional<SimulationClock::TimerId> _referenceTimer, _noteTimer;
  // The clock's timers outlive nothing of the section: each checks this first.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

extern const Provider<SecretaryPersonaServices> secretaryPersonaServicesProvider;

}  // namespace orlind::app
