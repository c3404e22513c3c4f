/*
 * Connects the secretary's QML pages to the app-wide objects behind them. The providers at the end
 * build the duty and a bundle of references, SecretaryPageServices; each view model attaches to
 * that bundle, in its constructor or once QML has completed it. Until then the models read as off,
 * idle or empty. Changes travel back as signals: the services emit, the models pass them on, and
 * the bindings read again.
 */
#include "ai/pages/secretary_pages.h"

#include "ai/assistant/assistant_chat.h"
#include "ai/assistant/topic_rules.h"
#include "ai/model_transport_factory.h"
#include "ai/orlind_model_client.h"
#include "ai/secretary/voice_providers.h"
#include "ai/secretary_model.h"
#include "core/preferences_provider.h"
#include "core/profile.h"
#include "core/router.h"
#include "core/shared_preferences.h"
#include "core/state/scope_of.h"
#include "l10n_catalogue.h"

namespace orlind::app {

// The preferences may be null: the flag then starts off and changes to it are not stored.
SecretaryDuty::SecretaryDuty(std::shared_ptr<SharedPreferences> prefs, bool canAnswerCalls, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)), _canAnswer(canAnswerCalls) {
  // A duty stored on by a device that can no longer answer is not shown as on.
  _calls = _canAnswer && _prefs && _prefs->getBool(preferenceKey()).value_or(false);
}

// The suffix gives each profile a flag of its own.
QString SecretaryDuty::preferenceKey() { return QStringLiteral("secretary_calls") + profileSuffix(); }

void SecretaryDuty::setCalls(bool on) {
  if (on && !_canAnswer) {
    // The value has not changed, but the control that asked may already show on, so it is made to
    // read again.
    emit changed();  // the switch goes back to off
    return;
  }
  // Switching off what is already off ends here, so the callback below runs only on a real change
  // from on to off.
  if (on == _calls) return;
  if (_prefs) _prefs->setBool(preferenceKey(), on);
  // Runs before the flag changes: calls() is still true inside the callback, and listeners of
  // changed() hear of it only when the callback is done.
  if (!on && _off) _off();
  _calls = on;
  emit changed();
}

SecretaryPageServices* SecretaryPageServices::of(QObject* object) {
  return holderOf(object, secretaryPageServicesProvider);
}

SecretaryDutyModel::SecretaryDutyModel(QObject* parent) : QObject(parent) {}
SecretaryDutyModel::SecretaryDutyModel(SecretaryPageServices& services, QObject* parent) : QObject(parent) {
  attach(services);
}

void SecretaryDutyModel::componentComplete() {
  // Looked up only now, when QML has finished creating the object. With no services found the
  // model stays detached, and its getters and actions cope with the null pointer.
  if (auto* s = SecretaryPageServices::of(this)) attach(*s);
}

void SecretaryDutyModel::attach(SecretaryPageServices& services) {
  _s = &services;
  connect(&services.duty, &SecretaryDuty::changed, this, &SecretaryDutyModel::changed);
  // Bindings evaluated before the services were attached have read false; this makes them read the
  // stored state.
  emit changed();
}

bool SecretaryDutyModel::calls() const { return _s && _s->duty.calls(); }
bool SecretaryDutyModel::switching() const { return _s && _s->duty.switching(); }

void SecretaryDutyModel::setCalls(bool on) {
  if (!_s || switching()) return;
  // The duty emits changed() during this call, while the old notice is still set; the emit at the
  // end then publishes the new one. A request for on that leaves calls() false sets the notice,
  // and any other outcome clears it.
  _s->duty.setCalls(on);
  // Refused: this device cannot answer forwarded calls.
  _notice = on && !_s->duty.calls() ? QStringLiteral("secretaryCallsUnavailable") : QString();
  emit changed();
}

void SecretaryDutyModel::hideNotice() {
  if (_notice.isEmpty()) return;
  _notice.clear();
  emit changed();
}

void SecretaryDutyModel::openSettings() {
  if (_s && _s->router) _s->router->push(QStringLiteral("/settings/secretary"));
}

void SecretaryDutyModel::openCalls() {
  if (_s && _s->router) _s->router->go(QStringLiteral("/calls"));
}

SecretaryChatModel::SecretaryChatModel(QObject* parent) : QObject(parent) {}
SecretaryChatModel::SecretaryChatModel(SecretaryPageServices& services, QObject* parent) : QObject(parent) {
  attach(services);
}

void SecretaryChatModel::componentComplete() {
  if (auto* s = SecretaryPageServices::of(this)) attach(*s);
}

// Each service signal is passed straight on to the model's signal of the same name, and all three
// are emitted once so that bindings pick up what was there before.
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
  // The rule labels are made in this language, so they have to be read again along with the name.
  emit rulesChanged();
}

std::shared_ptr<const L10n> SecretaryChatModel::l10n() const {
  // Keeps only the language part: "pt_BR" and "pt-BR" both become "pt".
  return lookupL10nOrEnglish(L10nLocale(_localeName.section('_', 0, 0).section('-', 0, 0)));
}

// Builds a fresh list of plain maps at each read, so QML holds copies and not the chat's own
// messages.
QVariantList SecretaryChatModel::messages() const {
  QVariantList out;
  if (!_s) return out;
  for (const SecretaryChatMessage& m : _s->chat.messages()) {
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
  const auto l = l10n();
  for (const TopicRule& r : _s->rules.rules()) {
    // The label is the text in the chosen language; the topic stays as stored, because
    // removeRule() takes it back to name the rule.
    out << QVariantMap{{"topic", r.t}, {"label", ruleWhat(r, *l)}, {"kind", topicRuleKindName(r.k)}};
  }
  return out;
}

// Text of nothing but spaces counts as empty. A refused text is not queued: false means that
// nothing was sent.
bool SecretaryChatModel::send(const QString& text) {
  const QString t = text.trimmed();
  if (!_s || t.isEmpty() || busy()) return false;
  _s->chat.send(t, l10n());
  return true;
}

void SecretaryChatModel::removeRule(const QString& topic) {
  if (_s) _s->rules.remove(topic);
}

const Provider<SecretaryDuty> secretaryDutyProvider{
    "secretaryDutyProvider", [](ProviderScope& s) {
      // No push wake-up, voice or offline recognition here: calls cannot be answered.
      auto duty = std::make_unique<SecretaryDuty>(preferencesIfSet(s), false);
      // Made when first needed: the cache reads the account, which the duty itself does not.
      ProviderScope* scope = &s;
      // The callback keeps a bare pointer to the scope, so the scope must outlive the duty.
      duty->onSwitchedOff([scope] { scope->read(secretary::secretaryVoiceCacheProvider).empty(); });
      return duty;
    }};

const Provider<SecretaryPageServices> secretaryPageServicesProvider{
    "secretaryPageServicesProvider", [](ProviderScope& s) {
      // The bundle stores references, not copies, so what is read here must live at least as long
      // as it does. The router goes in as a pointer, which the models check for null before
      // navigating.
      return std::make_unique<SecretaryPageServices>(
          s.read(secretaryDutyProvider), s.read(secretaryModelProvider), s.read(orlindModelAvailableProvider),
          s.read(secretaryChatProvider), s.read(secretaryChatBusyProvider), s.read(secretaryTopicRulesProvider),
          s.read(secretaryTransportFactoryProvider), &s.read(routerProvider));
    }};

}  // namespace orlind::app
