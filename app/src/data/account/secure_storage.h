#pragma once

// The app's secure storage (the system keychain) as the account side uses it:
// one keychain for the run, and the result type of every operation on it.
// Errors carry the keychain's reason, never the secret.

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "shell/platform/keychain.h"
#include "shell/state/provider.h"

namespace orlind::app {

struct SecureStorageError {
  QString message;
  KeychainFault fault = KeychainFault::other;
  bool operator==(const SecureStorageError&) const = default;

  static SecureStorageError of(const KeychainResult& r) { return {r.error, r.fault}; }
};

template <class T>
using SecureResult = std::expected<T, SecureStorageError>;
// Called once, later on the UI thread, never inside the call that was given it.
template <class T>
using SecureReply = std::function<void(SecureResult<T>)>;

// Runs `f` from the event loop, while `context` lives.
template <class F>
void later(QObject* context, F f) {
  QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

// Holds the keychain of the run: the system's, unless a test puts another in.
class SecureStorage : public QObject {
  Q_OBJECT
 public:
  explicit SecureStorage(std::unique_ptr<Keychain> keychain, QObject* parent = nullptr)
      : QObject(parent), _keychain(std::move(keychain)) {}
  Keychain& keychain() const { return *_keychain; }

 private:
  std::unique_ptr<Keychain> _keychain;
};

extern const Provider<SecureStorage> secureStorageProvider;

// One keychain item's text, its keychain results as secure results: an empty item reads as none.
inline void readSecureText(Keychain& keychain, const QString& key, QObject* context,
                           SecureReply<std::optional<QString>> done) {
  keychain.read(key, context, [done = std::move(done)](const KeychainResult& r) {
    if (!r.ok) return done(std::unexpected(SecureStorageError::of(r)));
    if (r.value.isEmpty()) return done(std::optional<QString>());
    done(std::optional<QString>(r.value));
  });
}
inline void writeSecureText(Keychain& keychain, const QString& key, const QString& value,
                            QObject* context, SecureReply<void> done) {
  keychain.write(key, value, context, [done = std::move(done)](const KeychainResult& r) {
    if (!r.ok) return done(std::unexpected(SecureStorageError::of(r)));
    done({});
  });
}
inline void removeSecureText(Keychain& keychain, const QString& key, QObject* context,
                             SecureReply<void> done) {
  keychain.remove(key, context, [done = std::move(done)](const KeychainResult& r) {
    if (!r.ok) return done(std::unexpected(SecureStorageError::of(r)));
    done({});
  });
}

}  // namespace orlind::app
