/*
 * Connects the secretary's QML pages to the notifiers that hold their state. A model made by QML
 * finds its services in componentComplete, one made in C++ gets them in its constructor, and both
 * then run attach, which passes the notifiers' signals on. Reads go straight through to the
 * notifiers; the models themselves keep just a notice with its action, and the locale name. Until
 * attach has run, or once the services are gone, `_s` is null: reads through it give false or
 * empty values and commands to the services do nothing.
 */
#include "secretary/pages/secretary_pages.h"

#include <QClipboard>
#include <QGuiApplication>

#include "secretary/assistant/assistant_chat.h"
#include "secretary_call/topic_rules.h"
#include "model_clients/model_transport_factory.h"
#include "model_clients/orlind_model_client.h"
#include "secretary/secretary_duty.h"
#include "secretary/switch_flow.h"
#include "secretary/secretary_model.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"
#include "shell/state/scope_of.h"
#include "data/router.h"
#include "l10n_catalogue.h"

namespace orlind::app {

SecretaryPageServices* SecretaryPageServices::of(QObject* object) {
  return holderOf(object, secretaryPageServicesProvider);
}

SecretaryDutyModel::SecretaryDutyModel(QObject* parent) : QObject(parent) {}
SecretaryDutyModel::SecretaryDutyModel(SecretaryPageServices& services, QObject* parent) : QObject(parent) {
  attach(services);
}

void SecretaryDutyModel::componentComplete() {
  if (auto* s = SecretaryPageServices::of(this)) attach(*s);
}

void SecretaryDutyModel::attach(SecretaryPageServices& services) {
  _s = &services;
  connect(&services.duty, &secretary::SecretaryCallsNotifier::changed, this, &SecretaryDutyModel::changed);
  connect(&services.switching, &secretary::SecretarySwitchingNotifier::switchingChanged, this,
          &SecretaryDutyModel::changed);
  connect(&services.flow, &secretary::SecretarySwitchFlow::connectingChanged, this, &SecretaryDutyModel::changed);
  connect(&services.flow, &secretary::SecretarySwitchFlow::messageChanged, this, &SecretaryDutyModel::changed);
  connect(&services.flow, &secretary::SecretarySwitchFlow::messageShown, this, &SecretaryDutyModel::messageShown);
  // Bindings may have read the properties while `_s` was still null, so they are told to read
  // again.
  emit changed();
}

bool SecretaryDutyModel::calls() const { return _s && _s->duty.on(); }
bool SecretaryDutyModel::switching() const { return _s && _s->switching.switching(); }
bool SecretaryDutyModel::connecting() const { return _s && _s->flow.connecting(); }
bool SecretaryDutyModel::connectingOn() const { return _s && _s->flow.connectingOn(); }
QString SecretaryDutyModel::message() const { return _s ? _s->flow.message() : QString(); }
QString SecretaryDutyModel::messageAction() const { return _s ? _s->flow.messageAction() : QString(); }

void SecretaryDutyModel::setCalls(bool on) {
  // The switching flag is up while the duty's jobs run, so a second tap during a switch is
  // dropped, not queued.
  if (!_s || switching()) return;
  _s->flow.toggle(on);
}

void SecretaryDutyModel::toggleHere(bool on) {
  if (!_s || switching()) return;
  // The outcome can arrive after the page is gone, so the callback holds a QPointer and not
  // `this`.
  QPointer<SecretaryDutyModel> self(this);
  _s->flow.toggle(on, [self](const QString& text, const QString& action, std::function<void()> onAction,
                             const QString& code) {
    if (!self) return;
    self->_notice = text;
    self->_noticeAction = action;
    self->_noticeCode = code;
    self->_onNotice = std::move(onAction);
    emit self->changed();
  });
}

void SecretaryDutyModel::runNoticeAction() {
  // The action is taken out first because hideNotice clears it. Running it last lets an action
  // that raises a new notice keep that notice on screen.
  std::function<void()> act = std::exchange(_onNotice, {});
  hideNotice();
  if (act) act();
}

void SecretaryDutyModel::copyNoticeCode() const {
  // A notice without a code leaves the clipboard as it is.
  if (!_noticeCode.isEmpty() && QGuiApplication::clipboard())
    QGuiApplication::clipboard()->setText(_noticeCode);
}

void SecretaryDutyModel::hideNotice() {
  // An empty text means that no notice is up, so a second call emits nothing.
  if (_notice.isEmpty()) return;
  _notice.clear();
  _noticeAction.clear();
  _noticeCode.clear();
  _onNotice = {};
  emit changed();
}

void SecretaryDutyModel::runMessageAction() {
  if (_s) _s->flow.runMessageAction();
}

void SecretaryDutyModel::hideMessage() {
  if (_s) _s->flow.hideMessage();
}

void SecretaryDutyModel::openSettings() {
  if (_s && _s->router) _s->router->push(QStringLiteral("/settings/secretary"));
}

void SecretaryDutyModel::openCalls() {
  // Over the settings, so that going back returns to them.
  if (_s && _s->router) _s->router->push(QStringLiteral("/calls"));
}

SecretaryChatModel::SecretaryChatModel(QObject* parent) : QObject(parent) {}
SecretaryChatModel::SecretaryChatModel(SecretaryPageServices& services, QObject* parent) : QObject(parent) {
  attach(services);
}

void SecretaryChatModel::componentComplete() {
  if (auto* s = SecretaryPageServices::of(this)) attach(*s);
}

void SecretaryChatModel::attach(SecretaryPageServices& services) {
  _s = &services;
  connect(&services.chat, &SecretaryChatNotifier::messagesChanged, this, &SecretaryChatModel::messagesChanged);
  connect(&services.busy, &SecretaryChatBusyNotifier::busyChanged, this, &SecretaryChatModel::busyChanged);
  connect(&services.rules, &SecretaryTopicRulesNotifier::rulesChanged, this, &SecretaryChatModel::rulesChanged);
  emit messagesChanged();
  emit busyChanged();
  emit rulesChanged();
}

void SecretaryChatModel::setLocaleName(const QString& name) {
  if (name == _localeName) return;
  _localeName = name;
  emit localeNameChanged();
  // The rules' labels are made in this language and must be read again. The messages' texts come
  // from the notifier as they are and need no signal.
  emit rulesChanged();
}

std::shared_ptr<const L10n> SecretaryChatModel::l10n() const {
  // Keeps only the language part: "pt_BR" and "pt-BR" both give "pt".
  return lookupL10nOrEnglish(L10nLocale(_localeName.section('_', 0, 0).section('-', 0, 0)));
}

QVariantList SecretaryChatModel::messages() const {
  QVariantList out;
  if (!_s) return out;
  for (const SecretaryChatMessage& m : _s->chat.messages()) {
    // The QML reads these keys by name, so renaming one here breaks the page without a compile
    // error.
    out << QVariantMap{{"fromOwner", m.fromOwner},
                       {"text", m.text},
                       {"connectAi", m.action == SecretaryChatAction::connectAi},
                       {"rules", m.rules}};
  }
  return out;
}

bool SecretaryChatModel::busy() const { return _s && _s->busy.busy(); }

QVariantList SecretaryChatModel::rules() const {
  QVariantList out;
  if (!_s) return out;
  // Looked up once for the whole list. Only the label depends on the language; the topic is what
  // removeRule takes back.
  const auto l = l10n();
  for (const TopicRule& r : _s->rules.rules()) {
    out << QVariantMap{{"topic", r.t}, {"label", ruleWhat(r, *l)}, {"kind", topicRuleKindName(r.k)}};
  }
  return out;
}

bool SecretaryChatModel::send(const QString& text) {
  const QString t = text.trimmed();
  // Text of spaces alone is trimmed to nothing and refused. A false result tells the caller that
  // nothing was sent.
  if (!_s || t.isEmpty() || busy()) return false;
  _s->chat.send(t, l10n());
  return true;
}

void SecretaryChatModel::removeRule(const QString& topic) {
  if (_s) _s->rules.remove(topic);
}

// The services hold references to what the scope returns, so they must not outlive it. The router
// goes in as a pointer, which the navigation calls check for null.
const Provider<SecretaryPageServices> secretaryPageServicesProvider{
    "secretaryPageServicesProvider", [](ProviderScope& s) {
      return std::make_unique<SecretaryPageServices>(
          s.read(secretary::secretaryCallsProvider), s.read(secretary::secretarySwitchingProvider),
          s.read(secretary::secretarySwitchFlowProvider), s.read(secretaryModelProvider), s.read(orlindModelAvailableProvider),
          s.read(secretaryChatProvider), s.read(secretaryChatBusyProvider), s.read(secretaryTopicRulesProvider),
          s.read(secretaryTransportFactoryProvider), &s.read(routerProvider));
    }};

}  // namespace orlind::app
