#pragma once

// What the secretary's screens stand on: the duty flag of the calls, the stored model
// choice and the relay's availability, the owner's chat with the secretary, its busy
// flag and the topic rules; and the view models of the home page and the settings page.
//
// The calls duty needs a push wake-up, a voice and speech recognition that this platform
// does not have, so it cannot be switched on here: `SecretaryDuty` keeps the stored flag
// ("secretary_calls" and the profile suffix) and refuses to turn it on.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

#include "core/state/provider.h"

namespace orlind::app {

class AppRouter;
class ModelTransportFactory;
class L10n;
class OrlindModelAvailability;
class SecretaryChatBusyNotifier;
class SecretaryChatNotifier;
class SecretaryModelNotifier;
class SecretaryTopicRulesNotifier;
class SharedPreferences;

class SecretaryDuty : public QObject {
  Q_OBJECT
 public:
  SecretaryDuty(std::shared_ptr<SharedPreferences> prefs, bool canAnswerCalls, QObject* parent = nullptr);
  bool calls() const { return _calls; }
  bool switching() const { return _switching; }
  // Whether this device can answer forwarded calls at all.
  bool canAnswerCalls() const { return _canAnswer; }
  // Turns the duty on or off; on only where calls can be answered.
  void setCalls(bool on);
  // Runs each time the duty goes off (the secretary's voice cache is emptied then).
  void onSwitchedOff(std::function<void()> off) { _off = std::move(off); }
  static QString preferenceKey();

 signals:
  void changed();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  std::function<void()> _off;
  bool _canAnswer = false;
  bool _calls = false;
  bool _switching = false;
};

class SecretaryPageServices : public QObject {
  Q_OBJECT
 public:
  SecretaryPageServices(SecretaryDuty& duty, SecretaryModelNotifier& model, OrlindModelAvailability& relay,
                        SecretaryChatNotifier& chat, SecretaryChatBusyNotifier& busy,
                        SecretaryTopicRulesNotifier& rules, ModelTransportFactory& transports, AppRouter* router,
                        QObject* parent = nullptr)
      : QObject(parent),
        duty(duty),
        model(model),
        relay(relay),
        chat(chat),
        busy(busy),
        rules(rules),
        transports(transports),
        router(router) {}
  static SecretaryPageServices* of(QObject* object);

  SecretaryDuty& duty;
  SecretaryModelNotifier& model;
  OrlindModelAvailability& relay;
  SecretaryChatNotifier& chat;
  SecretaryChatBusyNotifier& busy;
  SecretaryTopicRulesNotifier& rules;
  ModelTransportFactory& transports;  // the key checks' connections
  AppRouter* router = nullptr;  // lives as long as the app
};

// The duty switch and the navigation of both secretary pages.
class SecretaryDutyModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool calls READ calls NOTIFY changed)
  Q_PROPERTY(bool switching READ switching NOTIFY changed)
  // A catalogue key of the last notice of the switch, empty when none.
  Q_PROPERTY(QString notice READ notice NOTIFY changed)

 public:
  explicit SecretaryDutyModel(QObject* parent = nullptr);
  explicit SecretaryDutyModel(SecretaryPageServices& services, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  bool calls() const;
  bool switching() const;
  QString notice() const { return _notice; }
  Q_INVOKABLE void setCalls(bool on);
  Q_INVOKABLE void hideNotice();
  Q_INVOKABLE void openSettings();
  Q_INVOKABLE void openCalls();

 signals:
  void changed();

 private:
  void attach(SecretaryPageServices& services);
  QPointer<SecretaryPageServices> _s;
  QString _notice;
};

// The owner's chat as the home page shows it.
class SecretaryChatModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // Each line: {fromOwner, text, connectAi, rules}.
  Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // Each rule: {topic, label, kind} with kind "important", "notSpam" or "spam".
  Q_PROPERTY(QVariantList rules READ rules NOTIFY rulesChanged)
  // The language of the answers.
  Q_PROPERTY(QString localeName READ localeName WRITE setLocaleName NOTIFY localeNameChanged)

 public:
  explicit SecretaryChatModel(QObject* parent = nullptr);
  explicit SecretaryChatModel(SecretaryPageServices& services, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QVariantList messages() const;
  bool busy() const;
  QVariantList rules() const;
  QString localeName() const { return _localeName; }
  void setLocaleName(const QString& name);

  // Sends a trimmed, non-empty text unless an answer is running; true when sent.
  Q_INVOKABLE bool send(const QString& text);
  Q_INVOKABLE void removeRule(const QString& topic);

 signals:
  void messagesChanged();
  void busyChanged();
  void rulesChanged();
  void localeNameChanged();

 private:
  void attach(SecretaryPageServices& services);
  std::shared_ptr<const L10n> l10n() const;
  QPointer<SecretaryPageServices> _s;
  QString _localeName;
};

extern const Provider<SecretaryDuty> secretaryDutyProvider;
extern const Provider<SecretaryPageServices> secretaryPageServicesProvider;

}  // namespace orlind::app
