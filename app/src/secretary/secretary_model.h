#pragma once

// The person's own model: the key in the keychain only ("secretary_model_key" and
// the profile suffix), the choice of provider and model in the preferences
// ("secretary_model" and the suffix) with the masked key, never the key itself.
// The state comes from the preference alone, so showing the choice never reads
// the keychain; the key is read only to build a client.

#include <QObject>
#include <memory>
#include <optional>

#include "model_clients/model_client.h"
#include "model_clients/model_keys.h"
#include "data/account/secure_storage.h"

namespace orlind::app {

class SharedPreferences;

class SecretKeyStore : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // None when no key is stored (an empty item counts as none).
  virtual void read(SecureReply<std::optional<QString>> done) = 0;
  virtual void write(const QString& key, SecureReply<void> done) = 0;
  virtual void remove(SecureReply<void> done) = 0;
};

class SecureModelKeyStore final : public SecretKeyStore {
  Q_OBJECT
 public:
  SecureModelKeyStore(Keychain& keychain, QString suffix, QObject* parent = nullptr);
  QString key() const { return _key; }
  void read(SecureReply<std::optional<QString>> done) override;
  void write(const QString& key, SecureReply<void> done) override;
  void remove(SecureReply<void> done) override;

 private:
  Keychain& _keychain;
  QString _key;
};

struct SecretaryModelState {
  std::optional<ModelConfig> config;
  std::optional<QString> masked;
  bool noBalance = false;
  std::optional<qint64> models;
  bool operator==(const SecretaryModelState&) const = default;
};

// What the provider said of the stored key when it was last used (kept for the run, not
// stored): a refusal of the key, no key left in the keychain, an empty balance, or a
// server error on the provider's side.
enum class ModelFault { none, refused, keyMissing, noBalance, outage };

class SecretaryModelNotifier : public QObject {
  Q_OBJECT
 public:
  SecretaryModelNotifier(std::shared_ptr<SharedPreferences> prefs, QString suffix,
                         SecretKeyStore& keys, QObject* parent = nullptr);

  const SecretaryModelState& state() const { return _state; }
  ModelFault fault() const { return _fault; }
  // The end of a reply of the stored key's client: a refusal, a missing balance or an
  // outage is kept as the fault; a complete answer clears it. Other failures (time-outs,
  // rate limits, cancels) say nothing of the key.
  void noteReply(const std::optional<ModelException>& error);
  QString configKey() const { return _configKey; }

  // Stores an accepted key: the keychain first, then the choice. True when stored;
  // false when the probe named no provider or no model could be chosen (nothing
  // changes). A keychain failure stores nothing.
  void save(const QString& pasted, const KeyProbe& probe, SecureReply<bool> done);
  // Deletes the key and the choice; when the keychain fails, both stay.
  void clear(SecureReply<void> done);
  // A client of the stored choice and key, or null (no choice, no key, a keychain failure).
  // Its replies report to `noteReply`, from whichever thread they end on.
  void client(std::shared_ptr<ModelTransport> transport,
              std::function<void(std::unique_ptr<ModelClient>)> done);

 signals:
  void stateChanged();

 private:
  SecretaryModelState load() const;
  void set(SecretaryModelState state);
  void setFault(ModelFault fault);

  std::shared_ptr<SharedPreferences> _prefs;
  QString _configKey;
  SecretKeyStore& _keys;
  SecretaryModelState _state;
  ModelFault _fault = ModelFault::none;
};

extern const Provider<SecretKeyStore> secretaryKeyStoreProvider;
extern const Provider<SecretaryModelNotifier> secretaryModelProvider;

}  // namespace orlind::app
