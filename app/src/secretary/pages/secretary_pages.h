#pragma once

// What the secretary's screens stand on: the calls duty with its switch flow, the stored
// model choice and the relay's availability, the owner's chat with the secretary, its busy
// flag and the topic rules; and the view models of the home page and the settings page.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

#include "shell/state/provider.h"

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
namespace secretary {
class SecretaryCallsNotifier;
class SecretarySwitchingNotifier;
class SecretarySwitchFlow;
}  // namespace secretary

class SecretaryPageServices : public QObject {
  Q_OBJECT
 public:
  SecretaryPageServices(secretary::SecretaryCallsNotifier& duty, secretary::SecretarySwitchingNotifier& switching,
                        secretary::SecretarySwitchFlow& flow, SecretaryModelNotifier& model, OrlindModelAvailability& relay,
                        SecretaryChatNotifier& chat, SecretaryChatBusyNotifier& busy,
                        SecretaryTopicRulesNotifier& rules, ModelTransportFactory& transports, AppRouter* router,
                        QObject* parent = nullptr)
      : QObject(parent),
        duty(duty),
        switching(switching),
        flow(flow),
        model(model),
        relay(relay),
        chat(chat),
        busy(busy),
        rules(rules),
        transports(transports),
        router(router) {}
  static SecretaryPageServices* of(QObject* object);

  secretary::SecretaryCallsNotifier& duty;
  secretary::SecretarySwitchingNotifier& switching;
  secretary::SecretarySwitchFlow& flow;
  SecretaryModelNotifier& model;
  OrlindModelAvailability& relay;
  SecretaryChatNotifier& chat;
  SecretaryChatBusyNotifier& busy;
  SecretaryTopicRulesNotifier& rules;
  ModelTransportFactory& transports;  // the key checks' connections
  AppRouter* router = nullptr;  // lives as long as the app
};

// The duty switch and the navigation of both secretary pages. `setCalls` tells the outcome
// in the app's snack bar, `toggleHere` in this model's own notice (the switch card's).
class SecretaryDutyModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool calls READ calls NOTIFY changed)
  Q_PROPERTY(bool switching READ switching NOTIFY changed)
  // This model's notice of the last switch, and its action's label; empty when none.
  Q_PROPERTY(QString notice READ notice NOTIFY changed)
  Q_PROPERTY(QString noticeAction READ noticeAction NOTIFY changed)
  // The forwarding code the notice shows, to copy; empty when none.
  Q_PROPERTY(QString noticeCode READ noticeCode NOTIFY changed)
  // The connecting page over the app while a switch or a dial runs.
  Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
  Q_PROPERTY(bool connectingOn READ connectingOn NOTIFY changed)
  // The snack bar's message and its action's label.
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString messageAction READ messageAction NOTIFY changed)

 public:
  explicit SecretaryDutyModel(QObject* parent = nullptr);
  explicit SecretaryDutyModel(SecretaryPageServices& services, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  bool calls() const;
  bool switching() const;
  QString notice() const { return _notice; }
  QString noticeAction() const { return _noticeAction; }
  QString noticeCode() const { return _noticeCode; }
  bool connecting() const;
  bool connectingOn() const;
  QString message() const;
  QString messageAction() const;
  Q_INVOKABLE void setCalls(bool on);
  Q_INVOKABLE void toggleHere(bool on);
  Q_INVOKABLE void runNoticeAction();
  Q_INVOKABLE void hideNotice();
  Q_INVOKABLE void copyNoticeCode() const;
  Q_INVOKABLE void runMessageAction();
  Q_INVOKABLE void hideMessage();
  Q_INVOKABLE void openSettings();
  Q_INVOKABLE void openCalls();

 signals:
  void changed();
  // The snack bar has a new message to show.
  void messageShown();

 private:
  void attach(SecretaryPageServices& services);
  QPointer<SecretaryPageServices> _s;
  QString _notice, _noticeAction, _noticeCode;
  std::function<void()> _onNotice;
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

extern const Provider<SecretaryPageServices> secretaryPageServicesProvider;

}  // namespace orlind::app
