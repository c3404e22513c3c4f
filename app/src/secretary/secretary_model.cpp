/*
 * Keeps the chosen model in two places: the key in the keychain, the rest as a JSON object in the
 * preferences. Saving and clearing touch the keychain first, and only its success changes the
 * preferences and the state in memory. A client is built from the state and the key read back, and
 * the way its requests end returns as a fault beside the state. The fault is not stored, so a
 * restart begins without one.
 */
#include "secretary/secretary_model.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <utility>

#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"
#include "data/model/json_text.h"

namespace orlind::app {

SecureModelKeyStore::SecureModelKeyStore(Keychain& keychain, QString suffix, QObject* parent)
    : SecretKeyStore(parent), _keychain(keychain), _key(QStringLiteral("secretary_model_key") + suffix) {}

void SecureModelKeyStore::read(SecureReply<std::optional<QString>> done) {
  readSecureText(_keychain, _key, this, std::move(done));
}

void SecureModelKeyStore::write(const QString& key, SecureReply<void> done) {
  writeSecureText(_keychain, _key, key, this, std::move(done));
}

void SecureModelKeyStore::remove(SecureReply<void> done) { removeSecureText(_keychain, _key, this, std::move(done)); }

SecretaryModelNotifier::SecretaryModelNotifier(std::shared_ptr<SharedPreferences> prefs, QString suffix,
                                               SecretKeyStore& keys, QObject* parent)
    : QObject(parent),
      _prefs(std::move(prefs)),
      _configKey(QStringLiteral("secretary_model") + suffix),
      _keys(keys) {
  _state = load();
}

// Gives an empty state when the text is absent or is not a JSON object. A "masked" of the wrong
// type rejects the whole choice, while a bad "noBalance" or "models" loses only that field.
SecretaryModelState SecretaryModelNotifier::load() const {
  const auto text = _prefs ? _prefs->getString(_configKey) : std::nullopt;
  if (!text) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  if (!doc.isObject()) return {};
  const QJsonObject o = doc.object();
  const QJsonValue masked = o.value(QLatin1String("masked"));
  if (!masked.isUndefined() && !masked.isString()) return {};
  SecretaryModelState s;
  s.config = ModelConfig::fromJson(QJsonValue(o));
  if (masked.isString()) s.masked = masked.toString();
  s.noBalance = o.value(QLatin1String("noBalance")) == QJsonValue(true);
  const QJsonValue models = o.value(QLatin1String("models"));
  // Accepts whole numbers only: 12 is kept, while 12.5 differs from its integer reading and leaves
  // the count unset.
  if (models.isDouble() && models.toDouble() == static_cast<double>(models.toInteger()))
    s.models = models.toInteger();
  return s;
}

void SecretaryModelNotifier::set(SecretaryModelState state) {
  // A new choice, or none, starts without the old key's fault.
  const bool faultGone = std::exchange(_fault, ModelFault::none) != ModelFault::none;
  // An equal state is still announced when a fault was cleared, because stateChanged is also the
  // signal for the fault.
  if (state == _state && !faultGone) return;
  _state = std::move(state);
  emit stateChanged();
}

void SecretaryModelNotifier::setFault(ModelFault fault) {
  if (fault == _fault) return;
  _fault = fault;
  emit stateChanged();
}

// A reply without error clears whatever fault stood. Errors that set none leave the earlier one in
// place, so a refused key stays reported through a later server error that has no status.
void SecretaryModelNotifier::noteReply(const std::optional<ModelException>& error) {
  if (!_state.config) return;
  if (!error) return setFault(ModelFault::none);
  switch (error->kind) {
    case ModelErrorKind::auth:
      return setFault(ModelFault::refused);
    case ModelErrorKind::noBalance:
      return setFault(ModelFault::noBalance);
    case ModelErrorKind::server:
      // A broken stream is also "server"; only a status of 500 and up is the provider's outage.
      if (error->status && *error->status >= 500) setFault(ModelFault::outage);
      return;
    default:
      return;
  }
}

void SecretaryModelNotifier::save(const QString& pasted, const KeyProbe& probe, SecureReply<bool> done) {
  // The strong model is the fallback for a probe that found no fast one.
  const std::optional<QString> model = probe.fastModel ? probe.fastModel : probe.strongModel;
  // An empty model would not be read back: a choice that cannot be loaded is not stored.
  if (!probe.provider || !isModelProvider(*probe.provider) || !model || model->isEmpty()) {
    later(this, [done] { done(false); });
    return;
  }
  SecretaryModelState next{.config = ModelConfig{*probe.provider, *model},
                           .masked = probe.masked,
                           .noBalance = probe.status == ProbeStatus::noBalance,
                           .models = probe.models.size()};
  // The key goes first: if the keychain refuses it, the stored choice and the state in memory stay
  // as they were.
  _keys.write(cleanKey(pasted), [this, next, done](SecureResult<void> written) {
    if (!written) return done(std::unexpected(written.error()));
    // The names and JSON types must match what load() reads, or the choice is lost or cut short at
    // the next start.
    const QByteArray json = "{\"provider\":" + jsonString(next.config->provider) +
                            ",\"model\":" + jsonString(next.config->model) +
                            ",\"masked\":" + jsonString(*next.masked) +
                            ",\"noBalance\":" + (next.noBalance ? "true" : "false") +
                            ",\"models\":" + QByteArray::number(*next.models) + "}";
    if (_prefs) _prefs->setString(_configKey, QString::fromUtf8(json));
    set(next);
    done(true);
  });
}

void SecretaryModelNotifier::clear(SecureReply<void> done) {
  // A failed removal keeps the choice, so a key still in the keychain is not left without the
  // settings that name its provider.
  _keys.remove([this, done](SecureResult<void> removed) {
    if (!removed) return done(std::unexpected(removed.error()));
    if (_prefs) _prefs->remove(_configKey);
    set({});
    done({});
  });
}

void SecretaryModelNotifier::client(std::shared_ptr<ModelTransport> transport,
                                    std::function<void(std::unique_ptr<ModelClient>)> done) {
  // A copy, since the choice may change before the key arrives; the callbacks compare it with the
  // current state before they report a fault.
  const std::optional<ModelConfig> config = _state.config;
  if (!config) {
    later(this, [done] { done(nullptr); });
    return;
  }
  QPointer<SecretaryModelNotifier> self(this);
  _keys.read([self, config, transport, done](SecureResult<std::optional<QString>> key) {
    // A failed read sets no fault, as it does not show that the key is missing.
    if (!key) return done(nullptr);
    if (!*key || (*key)->isEmpty()) {
      // The choice is there, its key is not: the status says so instead of "Works".
      if (self && self->_state.config == config) self->setFault(ModelFault::keyMissing);
      return done(nullptr);
    }
    auto client = std::make_unique<ModelClient>(*config, **key, transport);
    client->watchEnds([self, config](const std::optional<ModelException>& error) {
      // Queued to the application object's thread when the client reports from another one, so the
      // state is touched there; self is tested inside the call because the notifier may be gone by
      // then.
      QMetaObject::invokeMethod(QCoreApplication::instance(), [self, config, error] {
        // Only the replies of the choice still stored speak for it.
        if (self && self->_state.config == config) self->noteReply(error);
      });
    });
    done(std::move(client));
  });
}

const Provider<SecretKeyStore> secretaryKeyStoreProvider{
    "secretaryKeyStoreProvider", [](ProviderScope& s) -> std::unique_ptr<SecretKeyStore> {
      return std::make_unique<SecureModelKeyStore>(s.read(secureStorageProvider).keychain(),
                                                   profileSuffix());
    }};

const Provider<SecretaryModelNotifier> secretaryModelProvider{
    "secretaryModelProvider", [](ProviderScope& s) {
      // Both providers use the same profile suffix, which keeps a profile's key and choice
      // together. Without preferences the notifier starts empty and a saved choice lasts only in
      // memory.
      return std::make_unique<SecretaryModelNotifier>(preferencesIfSet(s), profileSuffix(),
                                                      s.read(secretaryKeyStoreProvider));
    }};

}  // namespace orlind::app
