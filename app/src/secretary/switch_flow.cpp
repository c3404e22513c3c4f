/*
 * Runs a duty switch or a forwarding dial behind a connecting page and turns the outcome into one
 * message with at most one action. toggle() checks readiness before switching on, switchOver() and
 * dial() wrap their work in withConnectingScreen(), and tell() sends the message to the caller's
 * notice or keeps it for the snack bar. Page numbers and press numbers let late callbacks see that
 * they are out of date, and a weak pointer tells them when the flow is gone. The forwarding tile's
 * model reads its number, duty state and carrier from the same flow and dials through it.
 */
#include "secretary/switch_flow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include "secretary_call/persona_lang.h"
#include "shell/settings.h"
#include "shell/state/scope_of.h"
#include "data/router.h"
#include "data/voice/voice_providers.h"
#include "l10n/device_languages.h"
#include "l10n_catalogue.h"

namespace orlind::app::secretary {

std::optional<SwitchMessage> switchMessage(SwitchOutcome outcome, bool autoForwarded,
                                           const std::optional<SecretaryReadiness>& readiness,
                                           const std::optional<ForwardingCodes>& codes,
                                           const L10n& l) {
  using A = SwitchMessage::Action;
  switch (outcome) {
    case SwitchOutcome::superseded:
      return std::nullopt;
    case SwitchOutcome::on:
      // With forwarding already handled, or with no code for this number and carrier, there is
      // nothing to dial, so the text stands without an action.
      if (autoForwarded || !codes) return SwitchMessage{l.secretaryTurnedOn(), {}, A::none, {}};
      return SwitchMessage{l.secretaryTurnedOn() + u". "_qs + l.secretaryForwardOnHint() +
                               u". "_qs + l.secretaryForwardDial(codes->forwardOn),
                           l.secretaryDialForward(), A::dialOn, codes->forwardOn};
    case SwitchOutcome::off:
      if (autoForwarded || !codes) return SwitchMessage{l.secretaryTurnedOff(), {}, A::none, {}};
      return SwitchMessage{l.secretaryTurnedOff() + u". "_qs + l.secretaryForwardOffHint() +
                               u". "_qs + l.secretaryForwardDial(codes->forwardOff),
                           l.secretaryDialForwardOff(), A::dialOff, codes->forwardOff};
    case SwitchOutcome::serverFailed:
      return SwitchMessage{l.secretaryServerFailed(), {}, A::none, {}};
    case SwitchOutcome::unavailable:
      return SwitchMessage{l.secretaryUnavailable(), {}, A::none, {}};
    case SwitchOutcome::notReady: {
      // A missing readiness becomes the default one, whose push is false, so it gives the message
      // about the call wake.
      const SecretaryReadiness r = readiness.value_or(SecretaryReadiness{});
      // Without a wake nothing here answers a call, whatever the language has.
      if (!r.push) return SwitchMessage{l.secretaryNoCallWake(), {}, A::none, {}};
      const QString name = secretaryLanguageName(r.langCheck);
      // With push present and the recogniser installed, the voice is the only part left that
      // ready() asks for.
      if (r.recognizer == SpeechModelState::Installed)
        return SwitchMessage{l.secretaryMissingVoiceInDesktop(name), {}, A::none, {}};
      // Only Missing offers the download. Any other state, such as Unavailable, gets the same text
      // without an action.
      if (r.recognizer == SpeechModelState::Missing)
        return SwitchMessage{l.secretaryMissingRecognizerInDesktop(name),
                             l.secretaryDownloadSpeech(),
                             A::download,
                             {}};
      return SwitchMessage{l.secretaryMissingRecognizerInDesktop(name), {}, A::none, {}};
    }
  }
  return std::nullopt;
}

SecretarySwitchFlow::SecretarySwitchFlow(Parts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {}

SecretarySwitchFlow::~SecretarySwitchFlow() {
  *_alive = false;
  // A handler left in the router would go on swallowing the back action after the flow is gone.
  // The router must therefore outlive the flow.
  if (_backHandler && _p.router) _p.router->removeBackHandler(*_backHandler);
}

std::optional<ForwardingCodes> SecretarySwitchFlow::codes() const {
  const QString number = _p.number.number();
  if (number.isEmpty()) return std::nullopt;
  return forwardingCodes(carrier(), number);
}

// A second page can open while the first is still up. The handler already registered then serves
// both, so there is at most one to remove.
void SecretarySwitchFlow::openConnecting(bool on) {
  _connecting = true;
  _connectingOn = on;
  if (_p.router && !_backHandler) {
    // The page stays until its work ends: the back action is taken and does nothing.
    _backHandler = _p.router->addBackHandler([] { return true; });
  }
  emit connectingChanged();
}

void SecretarySwitchFlow::closeConnecting() {
  if (!_connecting) return;
  _connecting = false;
  // Page numbers start at 1, so 0 matches no closer, and work that ends after an early close
  // cannot shut a later page.
  _page = 0;
  if (_backHandler && _p.router) _p.router->removeBackHandler(*_backHandler);
  _backHandler.reset();
  emit connectingChanged();
}

// Gives the work a closer tied to its own page. If a switch opens page 1 and a dial then opens
// page 2, the switch's closer finds _page at 2 and leaves it open; only the dial's closer ends it.
void SecretarySwitchFlow::withConnectingScreen(
    bool on, std::function<void(std::function<void()> closed)> work) {
  const quint64 page = ++_pages;
  openConnecting(on);
  // Set before the work starts, because the work may call its closer at once; with _page still 0
  // that call would be ignored and the page would stay.
  _page = page;
  std::weak_ptr<bool> alive = _alive;
  // The page closes once, and only if it is still the one this work opened.
  work([this, alive, page] {
    if (alive.lock() && _page == page) closeConnecting();
  });
}

std::function<void()> SecretarySwitchFlow::actionOf(const SwitchMessage& m) {
  using A = SwitchMessage::Action;
  // The action may be kept in a caller's notice for longer than the flow lives; it then does
  // nothing. The code is copied into it, so a later message does not change what it dials.
  QPointer<SecretarySwitchFlow> self(this);
  switch (m.action) {
    case A::none:
      return {};
    case A::dialOn:
    case A::dialOff: {
      const bool on = m.action == A::dialOn;
      return [self, code = m.code, on] {
        if (self) self->dial(code, on);
      };
    }
    case A::download:
      return [self] {
        if (self && self->_p.downloadSpeech) self->_p.downloadSpeech();
      };
  }
  return {};
}

void SecretarySwitchFlow::toggle(bool on, Notice notice) {
  // Presses for off are counted too, so that switching off cancels a switch-on still waiting for
  // readiness. If on is press 1 and off is press 2, the answer to press 1 finds _toggles at 2 and
  // is dropped.
  const quint64 press = ++_toggles;
  if (!on) return switchOver(on, std::move(notice));
  // What keeps this computer from the duty is said at once: a connecting page (and its
  // word of a service call on the phone) would promise a switch that cannot happen.
  std::weak_ptr<bool> alive = _alive;
  _p.duty.checkReadiness([this, alive, press, notice = std::move(notice)](bool ready) {
    if (!alive.lock() || press != _toggles) return;
    if (!ready) return tell(SwitchOutcome::notReady, notice);
    switchOver(true, notice);
  });
}

void SecretarySwitchFlow::switchOver(bool on, Notice notice) {
  std::weak_ptr<bool> alive = _alive;
  withConnectingScreen(on, [this, alive, on, notice](std::function<void()> closed) {
    _p.duty.setEnabled(on, [this, alive, notice, closed](SwitchOutcome outcome) {
      if (!alive.lock()) return;
      // The page closes before the message is told, so the message is not shown beneath it.
      closed();
      tell(outcome, notice);
    });
  });
}

// Readiness, forwarding state and codes are read now, after the outcome, so the message describes
// the state the switch left behind. Without localised texts nothing is told.
void SecretarySwitchFlow::tell(SwitchOutcome outcome, const Notice& notice) {
  const auto l10n = _p.l10n ? _p.l10n() : nullptr;
  if (!l10n) return;
  const auto m =
      switchMessage(outcome, _p.duty.autoForwarded(), _p.duty.readiness(), codes(), *l10n);
  if (!m) return;
  // A caller's notice takes the message whole; the snack bar's message and its signals stay
  // untouched.
  if (notice) return notice(m->text, m->actionLabel, actionOf(*m), m->code);
  _message = *m;
  emit messageChanged();
  emit messageShown();
}

void SecretarySwitchFlow::dial(const QString& code, bool on, std::function<void(bool)> done) {
  std::weak_ptr<bool> alive = _alive;
  withConnectingScreen(on, [this, alive, code, on, done](std::function<void()> closed) {
    _p.duty.dialForwarding(code, on, [alive, closed, done](bool opened) {
      // Only the page depends on the flow being alive. The caller's done is told the result even
      // when the flow has gone.
      if (alive.lock()) closed();
      if (done) done(opened);
    });
  });
}

void SecretarySwitchFlow::runMessageAction() {
  // A copy is needed because hideMessage() clears _message, and with it the action and the code.
  const SwitchMessage m = _message;
  hideMessage();
  if (auto act = actionOf(m)) act();
}

void SecretarySwitchFlow::hideMessage() {
  // An empty text is the mark of no message. Resetting the whole struct drops the label, action
  // and code with it.
  if (_message.text.isEmpty()) return;
  _message = {};
  emit messageChanged();
}

// --- the tile ---

SecretaryForwardingModel::SecretaryForwardingModel(QObject* parent) : QObject(parent) {}
SecretaryForwardingModel::SecretaryForwardingModel(SecretarySwitchFlow& flow, QObject* parent)
    : QObject(parent) {
  attach(flow);
}

void SecretaryForwardingModel::componentComplete() {
  // An object made by QML has no flow until here. If no holder is found, it stays unattached: the
  // number and code are empty and dialling does nothing.
  if (auto* flow = holderOf(this, secretarySwitchFlowProvider)) attach(*flow);
}

void SecretaryForwardingModel::attach(SecretarySwitchFlow& flow) {
  _flow = &flow;
  SecretaryNumberNotifier& number = flow.numberNotifier();
  // Connected before refresh(), so that a number arriving during that call is not missed. The
  // closing changed() then covers the carrier, which has no signal here.
  connect(&number, &SecretaryNumberNotifier::numberChanged, this,
          &SecretaryForwardingModel::changed);
  connect(&flow.duty(), &SecretaryCallsNotifier::changed, this, &SecretaryForwardingModel::changed);
  // The service may name the number only now.
  number.refresh();
  _kind = flow.carrier();
  emit changed();
}

QString SecretaryForwardingModel::number() const {
  return _flow ? _flow->numberNotifier().number() : QString();
}
bool SecretaryForwardingModel::calls() const {
  return _flow && _flow->duty().on();
}
bool SecretaryForwardingModel::canDial() const { return !code().isEmpty(); }

// Gives the code that matches the duty's present state, not the one for switching it: with the
// duty on it is forwardOn, with it off forwardOff. It is empty without a flow, a known carrier, a
// number or codes for the two.
QString SecretaryForwardingModel::code() const {
  if (!_flow || !_kind || number().isEmpty()) return {};
  const auto codes = forwardingCodes(*_kind, number());
  if (!codes) return {};
  return calls() ? codes->forwardOn : codes->forwardOff;
}

void SecretaryForwardingModel::dial() {
  const QString c = code();
  // A code that is not empty implies a live flow, so _flow needs no check of its own. Passing
  // calls() keeps the direction in step with the code chosen by the same value.
  if (!c.isEmpty()) _flow->dial(c, calls());
}

void SecretaryForwardingModel::copyCode() const {
  const QString c = code();
  if (!c.isEmpty() && QGuiApplication::clipboard()) QGuiApplication::clipboard()->setText(c);
}

// --- provider ---

const Provider<SecretarySwitchFlow> secretarySwitchFlowProvider{
    "secretarySwitchFlowProvider", [](ProviderScope& s) {
      SecretaryCarrier* carrier = &s.read(simCarrierProvider);
      SettingsNotifier* settings = &s.read(settingsProvider);
      ProviderScope* scope = &s;
      return std::make_unique<SecretarySwitchFlow>(SecretarySwitchFlow::Parts{
          .duty = s.read(secretaryCallsProvider),
          .number = s.read(secretaryNumberProvider),
          .carrier = [carrier] { return carrier->fn(); },
          .l10n =
              [settings] {
                // The texts are looked up for each message, so a language changed in the settings
                // applies to the next one.
                QList<L10nLocale> device;
                for (const QString& tag : devicePreferredLanguages())
                  device << L10nLocale::fromTag(tag);
                return lookupL10nOrEnglish(
                    L10nLocale(resolveInterfaceLanguage(settings->value().languageCode, device)));
              },
          .downloadSpeech =
              [scope] {
                // The download starts on a later turn of the event loop, after the action that
                // asked for it has returned.
                QTimer::singleShot(0, [scope] {
                  scope->read(voiceServicesProvider).transcriber().downloadModel();
                });
              },
          .router = &s.read(routerProvider)});
    }};

}  // namespace orlind::app::secretary
