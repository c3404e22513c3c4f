#include "data/account/token_store.h"

#include "core/profile.h"

namespace orlind::app {

SecureTokenStore::SecureTokenStore(Keychain& keychain, QString suffix, QObject* parent)
    : TokenStore(parent), _keychain(keychain), _key(QStringLiteral("device_token") + suffix) {}

void SecureTokenStore::read(SecureReply<std::optional<QString>> done) {
  _keychain.read(_key, this, [done = std::move(done)](const KeychainResult& r) {
    if (!r.ok) return done(std::unexpected(SecureStorageError::of(r)));
    if (r.value.isEmpty()) return done(std::optional<QString>());
    done(std::optional<QString>(r.value));
  });
}

void SecureTokenStore::write(const QString& token, SecureReply<void> done) {
  _keychain.write(_key, token, this, [done = std::move(done)](const KeychainResult& r) {
    if (!r.ok) return done(std::unexpected(SecureStorageError::of(r)));
    done({});
  });
}

void SecureTokenStore::remove(SecureReply<void> done) {
  _keychain.remove(_key, this, [done = std::move(done)](const KeychainResult& r) {
    if (!r.ok) return done(std::unexpected(SecureStorageError::of(r)));
    done({});
  });
}

const Provider<SecureStorage> secureStorageProvider{
    "secureStorageProvider",
    [](ProviderScope&) { return std::make_unique<SecureStorage>(systemKeychain()); }};

const Provider<TokenStore> tokenStoreProvider{
    "tokenStoreProvider", [](ProviderScope& s) -> std::unique_ptr<TokenStore> {
      return std::make_unique<SecureTokenStore>(s.read(secureStorageProvider).keychain(),
                                                profileSuffix());
    }};

}  // namespace orlind::app
