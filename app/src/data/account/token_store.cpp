/*
 * Stores the device token as one keychain item, using the shared text helpers with the store
 * itself as the context of each call. The keychain is borrowed by reference from the secure
 * storage, which must therefore outlive the store.
 */
#include "data/account/token_store.h"

#include "shell/profile.h"

namespace orlind::app {

// The key is fixed for the store's lifetime: suffix ".work" gives "device_token.work", an empty
// one plain "device_token".
SecureTokenStore::SecureTokenStore(Keychain& keychain, QString suffix, QObject* parent)
    : TokenStore(parent), _keychain(keychain), _key(QStringLiteral("device_token") + suffix) {}

void SecureTokenStore::read(SecureReply<std::optional<QString>> done) {
  readSecureText(_keychain, _key, this, std::move(done));
}

void SecureTokenStore::write(const QString& token, SecureReply<void> done) {
  writeSecureText(_keychain, _key, token, this, std::move(done));
}

void SecureTokenStore::remove(SecureReply<void> done) { removeSecureText(_keychain, _key, this, std::move(done)); }

const Provider<SecureStorage> secureStorageProvider{
    "secureStorageProvider",
    [](ProviderScope&) { return std::make_unique<SecureStorage>(systemKeychain()); }};

const Provider<TokenStore> tokenStoreProvider{
    "tokenStoreProvider", [](ProviderScope& s) -> std::unique_ptr<TokenStore> {
      return std::make_unique<SecureTokenStore>(s.read(secureStorageProvider).keychain(),
                                                profileSuffix());
    }};

}  // namespace orlind::app
