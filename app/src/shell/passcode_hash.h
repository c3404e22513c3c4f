#pragma once

// The app lock's passcode is kept only as a salted PBKDF2-HMAC-SHA-256 hash:
// "pbkdf2-sha256$<iterations>$<salt base64>$<key base64>". Hashing and
// comparing are slow on purpose; the app lock runs them off the UI thread.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace orlind::app {

inline constexpr int kPasscodeIterations = 100000;
inline constexpr int kPasscodeMaxIterations = 10000000;

// Four to six ASCII digits and nothing else.
bool isValidPasscode(const QString& text);

// RFC 8018 PBKDF2 with HMAC-SHA-256. Nullopt (with `error` set to
// "iterations and length must be positive") when either is below 1.
std::optional<QByteArray> pbkdf2Sha256(const QByteArray& password, const QByteArray& salt,
                                       int iterations, int length, QString* error = nullptr);

// A fresh hash text with 16 random salt bytes from the system's secure source.
QString hashPasscode(const QString& passcode);
// Whether `passcode` matches `stored`; a stored text of any wrong form never does.
// The final comparison visits every byte.
bool passcodeMatches(const QString& passcode, const QString& stored);

// The injectable hashing service. The default runs each call once on a pool
// worker and answers on the UI thread while `context` lives.
class PasscodeHasher {
 public:
  virtual ~PasscodeHasher() = default;
  virtual void hashInBackground(const QString& passcode, QObject* context,
                                std::function<void(QString)> done) const;
  virtual void matchesInBackground(const QString& passcode, const QString& stored,
                                   QObject* context, std::function<void(bool)> done) const;
};

}  // namespace orlind::app
