#pragma once

// The device token of the signed-in account (or of the device kept for a
// return) in secure storage, under "device_token" and the app profile's
// suffix, so each profile has its own. One token per profile: a write
// replaces it.

#include <QObject>
#include <QString>
#include <optional>

#include "data/account/secure_storage.h"

namespace orlind::app {

class TokenStore : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // None when no token is stored (an empty item counts as none).
  virtual void read(SecureReply<std::optional<QString>> done) = 0;
  virtual void write(const QString& token, SecureReply<void> done) = 0;
  virtual void remove(SecureReply<void> done) = 0;
};

class SecureTokenStore final : public TokenStore {
  Q_OBJECT
 public:
  // `suffix` is the profile suffix ("" or "." + profile).
  SecureTokenStore(Keychain& keychain, QString suffix, QObject* parent = nullptr);
  QString key() const { return _key; }

  void read(SecureReply<std::optional<QString>> done) override;
  void write(const QString& token, SecureReply<void> done) override;
  void remove(SecureReply<void> done) override;

 private:
  Keychain& _keychain;
  QString _key;
};

extern const Provider<TokenStore> tokenStoreProvider;

}  // namespace orlind::app
