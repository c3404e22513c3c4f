/*
 * Drives a key field: it classifies the text as it is typed, probes the key with a provider on
 * request, has the model notifier store it, and turns each state into a catalogue key with
 * arguments. check() starts the probe, a recognised key goes on to save(), and both paths end in
 * finish(), which alone clears the busy flag. Status and hint are worked out on each read, so the
 * view depends on changed() being emitted after every change.
 */
#include "secretary/pages/model_key_section.h"

#include <QLocale>

#include "model_clients/model_transport_factory.h"
#include "model_clients/orlind_model_client.h"
#include "secretary/pages/secretary_pages.h"
#include "secretary/secretary_model.h"
#include "data/model/model_providers.h"

namespace orlind::app {
namespace {

// An unknown id gives an empty label, not the id.
QString labelOf(const QString& id) {
  const ModelProvider* row = modelProvider(id);
  return row ? row->label : QString();
}

// Any other reason, and none at all, falls to the admin text.
KeyedText refusedText(const std::optional<QString>& reason) {
  return {reason == QStringLiteral("claude_subscription_token") ? QStringLiteral("secretaryKeySubscription")
                                                                : QStringLiteral("secretaryKeyAdmin"),
          {}};
}

KeyedText unknownText(const std::optional<QString>& reason) {
  return {reason == QStringLiteral("damaged") ? QStringLiteral("secretaryKeyDamaged")
                                              : QStringLiteral("secretaryKeyUnknown"),
          {}};
}

}  // namespace

std::optional<QString> keyRegionOf(const QString& localeName) {
  // The charset and modifier are cut off first, because "en.UTF-8" holds a hyphen that would pass
  // for a country separator. "de_CH.UTF-8" becomes "de_CH" and goes on to give "CH"; "de" stops
  // below.
  const QLocale locale(localeName);
  // A bare language names no country; QLocale would guess one.
  const QString name = localeName.section('.', 0, 0).section('@', 0, 0);
  if (!name.contains('_') && !name.contains('-')) return std::nullopt;
  QString code = QLocale::territoryToCode(locale.territory()).toUpper();
  if (code.isEmpty() || locale.territory() == QLocale::AnyTerritory) return std::nullopt;
  static const QHash<QString, QString> retired{{"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"},
                                               {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
  // Codes that are not in the table are returned unchanged.
  return retired.value(code, code);
}

// No hint makes line() fall back to the privacy text, so blank input shows that text instead of an
// error.
std::optional<KeyedText> keyGuessLine(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  // Without a region: the rows that serve only one country stay out of the hint.
  const KeyGuess guess = identifyKey(text);
  switch (guess.kind) {
    case KeyKind::exact:
      return KeyedText{QStringLiteral("secretaryKeyDetected"),
                       {guess.providers.isEmpty() ? QString() : labelOf(guess.providers.first())}};
    case KeyKind::ambiguous:
      return KeyedText{QStringLiteral("secretaryKeyAmbiguous"), {}};
    case KeyKind::refused:
      return refusedText(guess.reason);
    case KeyKind::unknown:
      if (guess.reason == QStringLiteral("empty")) return std::nullopt;
      return unknownText(guess.reason);
  }
  return std::nullopt;
}

// A provider in the probe means success, whatever else is set. The model named is the fast one,
// else the strong one, else an empty text; a probe with neither provider nor failure reads as no
// match.
KeyedText keyCheckMessage(const KeyProbe& probe) {
  if (probe.provider) {
    const QString model = probe.fastModel.value_or(probe.strongModel.value_or(QString()));
    return {QStringLiteral("secretaryKeyOk"), {labelOf(*probe.provider), model}};
  }
  switch (probe.failure.value_or(KeyProbeFailure::noMatch)) {
    case KeyProbeFailure::refused:
      return refusedText(probe.reason);
    case KeyProbeFailure::unknown:
      return unknownText(probe.reason);
    case KeyProbeFailure::unreachable:
      return {QStringLiteral("secretaryKeyUnreachable"), {}};
    case KeyProbeFailure::outage:
      return {QStringLiteral("secretaryKeyOutage"), {}};
    case KeyProbeFailure::chooseProvider:
      return {QStringLiteral("secretaryKeyChooseProvider"), {}};
    case KeyProbeFailure::noMatch:
      break;
  }
  return {QStringLiteral("secretaryKeyNoMatch"), {}};
}

ModelKeySectionModel::ModelKeySectionModel(QObject* parent) : QObject(parent) {}

ModelKeySectionModel::ModelKeySectionModel(SecretaryModelNotifier& model, OrlindModelAvailability* relay,
                                           QObject* parent)
    : QObject(parent) {
  attach(model, relay);
}

ModelKeySectionModel::~ModelKeySectionModel() = default;

// An object made by QML gets its services here, once its properties are set. Without services it
// stays detached and check() and remove() do nothing.
void ModelKeySectionModel::componentComplete() {
  if (auto* s = SecretaryPageServices::of(this)) {
    // A factory set beforehand is kept, which lets a caller replace the transports.
    if (!_makeTransport) _makeTransport = [f = &s->transports] { return f->make(); };
    attach(s->model, &s->relay);
  }
}

void ModelKeySectionModel::attach(SecretaryModelNotifier& model, OrlindModelAvailability* relay) {
  _model = &model;
  _relay = relay;
  connect(&model, &SecretaryModelNotifier::stateChanged, this, &ModelKeySectionModel::changed);
  if (relay) {
    connect(relay, &OrlindModelAvailability::availableChanged, this, &ModelKeySectionModel::changed);
    // A switch-off that has run out ends when the availability is next read.
    relay->usable();
  }
  // Values read before attaching came from a section without a model, so bindings must read them
  // again.
  emit changed();
}

void ModelKeySectionModel::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  // Message, error and choices belong to the text that was checked; any edit makes them stale.
  _message.reset();
  _error = false;
  _choices.clear();
  emit textChanged();
  emit changed();
}

void ModelKeySectionModel::setLocaleName(const QString& name) {
  if (name == _localeName) return;
  _localeName = name;
  emit localeNameChanged();
}

bool ModelKeySectionModel::hasOwn() const { return _model && _model->state().config.has_value(); }

// An own key decides alone: with a refused key this is false even while the relay is available.
bool ModelKeySectionModel::good() const {
  if (hasOwn()) return !_model->state().noBalance && _model->fault() == ModelFault::none;
  return _relay && _relay->available();
}

KeyedText ModelKeySectionModel::status() const {
  if (!hasOwn())
    return {good() ? QStringLiteral("secretaryModelOrlind") : QStringLiteral("secretaryModelNone"), {}};
  const SecretaryModelState& s = _model->state();
  const QString label = labelOf(s.config->provider);
  // What the provider said when the key was last used comes before what the check said.
  switch (_model->fault()) {
    case ModelFault::none:
      break;
    case ModelFault::refused:
      return {QStringLiteral("secretaryModelRefused"), {label}};
    case ModelFault::keyMissing:
      return {QStringLiteral("secretaryModelKeyMissing"), {label}};
    case ModelFault::noBalance:
      return {QStringLiteral("secretaryModelNoBalance"), {label}};
    case ModelFault::outage:
      return {QStringLiteral("secretaryModelOutage"), {label}};
  }
  // No fault from use, yet the stored state may still carry an empty balance.
  if (s.noBalance) return {QStringLiteral("secretaryModelNoBalance"), {label}};
  return {QStringLiteral("secretaryModelWorks"), {label, s.masked.value_or(QStringLiteral("***"))}};
}

KeyedText ModelKeySectionModel::line() const {
  return keyGuessLine(_text).value_or(KeyedText{QStringLiteral("secretaryKeyPrivacy"), {}});
}

QStringList ModelKeySectionModel::choiceLabels() const {
  QStringList labels;
  for (const QString& id : _choices) labels << labelOf(id);
  return labels;
}

// One check at a time; the busy flag stays set through both the probe and the save.
void ModelKeySectionModel::check(const QString& chosen) {
  if (_busy || !_model) return;
  _busy = true;
  _message.reset();
  _error = false;
  emit changed();
  // The field can be edited while the probe runs. The copy makes sure that the key saved is the
  // very key that was probed.
  const QString pasted = _text;
  std::shared_ptr<ModelTransport> transport = _makeTransport ? _makeTransport() : newModelTransport();
  // Without an explicit locale the system's decides the region; a name without a country passes
  // none on.
  const std::optional<QString> region = keyRegionOf(_localeName.isEmpty() ? QLocale::system().name() : _localeName);
  probeKey(
      pasted, transport, region, chosen.isEmpty() ? std::nullopt : std::optional(chosen),
      [this, alive = std::weak_ptr<bool>(_alive), transport, pasted](KeyProbe probe) {
        // Closed before the lifetime test, so the transport is released even when the section has
        // gone.
        transport->close();
        if (!alive.lock()) return;
        // Without a provider nothing is saved, and the false passed on has no effect in finish().
        if (!probe.provider || !_model) return finish(probe, false);
        _model->save(pasted, probe, [this, alive, probe](SecureResult<bool> stored) {
          if (!alive.lock()) return;
          // Both a storage error and a stored value of false count as not stored.
          finish(probe, stored.has_value() && *stored);
        });
      },
      _rows);
}

// Three outcomes: accepted but not stored keeps the field, accepted and stored empties it, and a
// failed probe keeps it and shows why, with choices only when a provider must be picked.
void ModelKeySectionModel::finish(const KeyProbe& probe, bool stored) {
  _busy = false;
  if (probe.provider && !stored) {
    // The provider took the key but this device could not keep it: the field keeps it
    // for another try, and the stored choice stays as it was.
    _error = true;
    _message = KeyedText{QStringLiteral("secretaryKeyNotStored"), {}};
    emit changed();
    return;
  }
  _error = !probe.provider;
  _choices = probe.failure == KeyProbeFailure::chooseProvider ? probe.candidates : QStringList();
  const KeyedText message = keyCheckMessage(probe);
  if (probe.provider && !_text.isEmpty()) {
    // Cleared directly, since setText() would also wipe the message and choices of this check.
    _text.clear();
    emit textChanged();
  }
  _message = message;
  emit changed();
}

void ModelKeySectionModel::remove() {
  if (!_model) return;
  // The result is ignored here; the section refreshes only when the notifier signals stateChanged.
  _model->clear([](SecureResult<void>) {});
}

}  // namespace orlind::app
