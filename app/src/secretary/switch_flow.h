#pragma once

// What the person sees of a duty switch: the connecting page covers the change (it cannot
// be left with the back action), then one message tells the outcome with at most one
// action (dial the forwarding code, or fetch the speech model). The message goes to the
// caller's own notice when it gives one (the switch card), else to the app's snack bar.
// The forwarding tile's model shows where calls go and the code for the duty's state, to
// copy or to hand to the session's dialer.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "secretary/secretary_duty.h"
#include "shell/state/provider.h"

namespace orlind::app {
class AppRouter;
class L10n;
class VoiceTranscriber;
}  // namespace orlind::app

namespace orlind::app::secretary {

// The outcome's message; none for `superseded`, which tells nothing. A duty that could
// hear and speak but that no push wake can reach is not ready, and says so first.
struct SwitchMessage {
  enum class Action { none, dialOn, dialOff, download };
  QString text;
  QString actionLabel;  // empty without an action
  Action action = Action::none;
  QString code;  // the code an action dials, also shown in the text to be copied
};
std::optional<SwitchMessage> switchMessage(SwitchOutcome outcome, bool autoForwarded,
                                           const std::optional<SecretaryReadiness>& readiness,
                                           const std::optional<ForwardingCodes>& codes,
                                           const L10n& l);

class SecretarySwitchFlow : public QObject {
  Q_OBJECT
 public:
  // Shows a message in the caller's place: the text, the action's label (empty: none) and
  // what the action does.
  // `code`: the forwarding code the text shows, for a copy (empty when none).
  using Notice = std::function<void(const QString& text, const QString& action,
                                    std::function<void()> onAction, const QString& code)>;
  struct Parts {
    SecretaryCallsNotifier& duty;
    SecretaryNumberNotifier& number;
    std::function<CarrierKind()> carrier;
    std::function<std::shared_ptr<const L10n>()> l10n;
    std::function<void()> downloadSpeech;  // not awaited
    AppRouter* router = nullptr;           // its back action is held while connecting
  };
  explicit SecretarySwitchFlow(Parts parts, QObject* parent = nullptr);
  ~SecretarySwitchFlow() override;

  // Switches the duty and tells the outcome. Switching on where this computer cannot take
  // the duty says so at once, with no connecting page first.
  void toggle(bool on, Notice notice = {});
  // The connecting page around a recorded dial; `done` gets whether the dialer opened.
  void dial(const QString& code, bool on, std::function<void(bool)> done = {});
  std::optional<ForwardingCodes> codes() const;
  SecretaryCallsNotifier& duty() const { return _p.duty; }
  SecretaryNumberNotifier& numberNotifier() const { return _p.number; }
  // The SIM's carrier kind (GSM when nothing says otherwise).
  CarrierKind carrier() const { return _p.carrier ? _p.carrier() : CarrierKind::gsm; }

  bool connecting() const { return _connecting; }
  bool connectingOn() const { return _connectingOn; }
  // Closes the connecting page before its work ended (the work still runs).
  void closeConnecting();
  // The snack bar's message.
  const QString& message() const { return _message.text; }
  const QString& messageAction() const { return _message.actionLabel; }
  const QString& messageCode() const { return _message.code; }
  void runMessageAction();
  void hideMessage();

 signals:
  void connectingChanged();
  void messageChanged();
  // A new snack-bar message (also one with the same text as before).
  void messageShown();

 private:
  void withConnectingScreen(bool on, std::function<void(std::function<void()> closed)> work);
  void openConnecting(bool on);
  std::function<void()> actionOf(const SwitchMessage& m);
  void switchOver(bool on, Notice notice);
  void tell(SwitchOutcome outcome, const Notice& notice);

  Parts _p;
  bool _connecting = false;
  bool _connectingOn = false;
  quint64 _page = 0;   // the connecting page that is open (0: none)
  quint64 _pages = 0;  // pages opened so far
  quint64 _toggles = 0;  // a newer press makes an older one's readiness answer stale
  std::optional<int> _backHandler;
  SwitchMessage _message;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The forwarding tile: the secretary number, and the dial button for the duty's state when
// codes exist for the number and the SIM's carrier.
class SecretaryForwardingModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString number READ number NOTIFY changed)
  Q_PROPERTY(bool calls READ calls NOTIFY changed)
  Q_PROPERTY(bool canDial READ canDial NOTIFY changed)
  // The code for the duty's state, dialled on the phone whose line forwards; empty when the
  // number and the carrier give none.
  Q_PROPERTY(QString code READ code NOTIFY changed)

 public:
  explicit SecretaryForwardingModel(QObject* parent = nullptr);
  SecretaryForwardingModel(SecretarySwitchFlow& flow, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString number() const;
  bool calls() const;
  bool canDial() const;
  QString code() const;
  Q_INVOKABLE void dial();
  Q_INVOKABLE void copyCode() const;

 signals:
  void changed();

 private:
  void attach(SecretarySwitchFlow& flow);
  QPointer<SecretarySwitchFlow> _flow;
  std::optional<CarrierKind> _kind;  // none until the SIM's carrier is known
};

extern const Provider<SecretarySwitchFlow> secretarySwitchFlowProvider;

}  // namespace orlind::app::secretary
