#pragma once

// The username page, the hub's username row and the find-me-by-number switch. The rules
// for usernames are the service's: the page only filters characters, limits the length
// and shows the service's verdicts. Every call goes to the messaging repository.

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <optional>

#include "shell/state/provider.h"
#include "data/messaging/session_ports.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {

inline constexpr int kHandleMaxLength = 32;
inline constexpr int kHandleCheckDelayMs = 400;

// What the field may hold: only "@", Latin letters, digits and "_", at most 32 of them.
QString filterHandleInput(const QString& raw);
// The username as typed: blanks around it and one leading "@" removed, lower-cased.
QString typedHandle(const QString& field);
// The text for a refusal code of the service; `nextChange` is the date a "too_soon"
// refusal names. Unknown codes read as the connection text.
QString handleReasonText(const L10nQml& l10n, const QString& code, const QString& nextChange = {});

// The own username as the session knows it; "" when none is set.
class MyHandleNotifier : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString value READ value NOTIFY valueChanged)
 public:
  MyHandleNotifier(MessagingSession& session, SessionPort<PeoplePort>& people,
                   QObject* parent = nullptr);
  QString value() const { return _value; }
  Q_INVOKABLE void refresh();

 signals:
  void valueChanged();

 private:
  SessionPort<PeoplePort>& _people;
  QString _value;
};
extern const Provider<MyHandleNotifier> myHandleProvider;

// Whether the number is hidden from discovery, as the service last said; unknown until
// the first answer (and after a failed read).
class PhoneHiddenNotifier : public QObject {
  Q_OBJECT
 public:
  PhoneHiddenNotifier(MessagingSession& session, SessionPort<PeoplePort>& people,
                      QObject* parent = nullptr);
  std::optional<bool> value() const { return _value; }
  void reload();
  // What a change answered, until the next read.
  void store(bool hidden);

 signals:
  void valueChanged();

 private:
  SessionPort<PeoplePort>& _people;
  std::optional<bool> _value;
  int _run = 0;
};
extern const Provider<PhoneHiddenNotifier> phoneHiddenProvider;

class HandlePageController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(orlind::app::L10nQml* l10n READ l10n WRITE setL10n NOTIFY l10nChanged)
  // The field's text, after filtering.
  Q_PROPERTY(QString text READ text NOTIFY textChanged)
  Q_PROPERTY(QString current READ current NOTIFY stateChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
  Q_PROPERTY(QString note READ note NOTIFY stateChanged)
  Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
  Q_PROPERTY(int checkDelayMs READ checkDelayMs WRITE setCheckDelayMs NOTIFY checkDelayMsChanged)

 public:
  explicit HandlePageController(QObject* parent = nullptr);
  HandlePageController(ProviderScope& scope, QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  L10nQml* l10n() const { return _l10n; }
  void setL10n(L10nQml* l);
  QString text() const { return _text; }
  QString current() const { return _current; }
  bool loaded() const { return _loaded; }
  bool busy() const { return _busy; }
  QString errorText() const { return _error; }
  QString note() const { return _note; }
  bool canSave() const;
  int checkDelayMs() const { return _delayMs; }
  void setCheckDelayMs(int ms);
  int checksStarted() const { return _checkNumber; }

  // The field changed: filter it, clear the texts, check the new name after a pause.
  Q_INVOKABLE void edit(const QString& raw);
  Q_INVOKABLE void save() { run(typedHandle(_text)); }
  Q_INVOKABLE void remove() { run(QString()); }

 signals:
  void l10nChanged();
  void textChanged();
  void stateChanged();
  void checkDelayMsChanged();
  // A snack bar's text after a save.
  void saved(const QString& message);

 private:
  void attach(ProviderScope& scope);
  void check(const QString& name);
  void run(const QString& name);
  QString say(const char* key) const;

  SessionPort<PeoplePort>* _people = nullptr;
  MyHandleNotifier* _mine = nullptr;
  L10nQml* _l10n = nullptr;
  QTimer _debounce;
  QString _text;
  QString _current;
  bool _loaded = false;
  bool _busy = false;
  QString _error;
  QString _note;
  int _checkNumber = 0;
  int _delayMs = kHandleCheckDelayMs;
};

// The find-me-by-number switch: the value being saved stands in for the stored one.
class PhoneDiscoveryTileController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool known READ known NOTIFY stateChanged)
  Q_PROPERTY(bool hidden READ hidden NOTIFY stateChanged)
  Q_PROPERTY(bool pending READ pending NOTIFY stateChanged)

 public:
  explicit PhoneDiscoveryTileController(QObject* parent = nullptr);
  PhoneDiscoveryTileController(ProviderScope& scope, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  bool known() const { return _pending.has_value() || (_hidden && _hidden->value().has_value()); }
  bool hidden() const;
  bool pending() const { return _pending.has_value(); }

  // The switch moved: on = findable by the number.
  Q_INVOKABLE void set(bool on);

 signals:
  void stateChanged();
  void failed();

 private:
  void attach(ProviderScope& scope);
  SessionPort<PeoplePort>* _people = nullptr;
  PhoneHiddenNotifier* _hidden = nullptr;
  std::optional<bool> _pending;
};

}  // namespace orlind::app
