/*
 * Makes and checks the stored passcode text. Both directions use the same key derivation: hashing
 * feeds it a fresh salt and the fixed iteration count, while matching reads salt, count and key
 * length back from the stored text, so a text written with another count can still match. The
 * background methods run these two on the global thread pool and post the answer to the
 * application object's thread.
 */
#include "shell/passcode_hash.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QThreadPool>

namespace orlind::app {

bool isValidPasscode(const QString& text) {
  if (text.size() < 4 || text.size() > 6) return false;
  for (QChar c : text) {
    // A plain range test, because QChar::isDigit would also accept the digits of other scripts.
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

std::optional<QByteArray> pbkdf2Sha256(const QByteArray& password, const QByteArray& salt,
                                       int iterations, int length, QString* error) {
  if (iterations < 1 || length < 1) {
    if (error) *error = QStringLiteral("iterations and length must be positive");
    return std::nullopt;
  }
  // The keyed state is set up once per block and copied for every round;
  // QMessageAuthenticationCode reduces a key longer than a block with SHA-256.
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
  QByteArray out;
  // Whole 32-byte blocks are appended, so the output can overshoot before it is cut: a length of
  // 40 takes two blocks, 64 bytes, truncated to 40.
  out.reserve(length + 32);
  for (quint32 block = 1; out.size() < length; ++block) {
    QByteArray msg = salt;
    // PBKDF2 numbers its blocks from 1 and appends the number to the salt as four big-endian
    // bytes, 00 00 00 01 for the first. Another order or start would give keys that no longer
    // match stored ones.
    msg.append(char(block >> 24)).append(char(block >> 16)).append(char(block >> 8)).append(char(block));
    mac.reset();
    mac.addData(msg);
    QByteArray u = mac.result();
    QByteArray t = u;
    // The first round is already in `u` and `t`, so this adds iterations - 1 more; with one
    // iteration it does not run.
    for (int i = 1; i < iterations; ++i) {
      mac.reset();
      mac.addData(u);
      u = mac.result();
      for (int j = 0; j < t.size(); ++j) t[j] = char(t[j] ^ u[j]);
    }
    out.append(t);
  }
  out.truncate(length);
  return out;
}

QString hashPasscode(const QString& passcode) {
  QByteArray salt(16, '\0');
  auto* rng = QRandomGenerator::system();
  for (auto& b : salt) b = char(rng->bounded(256));
  // Dereferenced unchecked because the derivation gives nullopt only for a count or length below
  // 1, and both are positive constants here.
  const QByteArray key = *pbkdf2Sha256(passcode.toUtf8(), salt, kPasscodeIterations, 32);
  return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
      .arg(kPasscodeIterations)
      .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

namespace {
// An empty field fits the pattern and decodes to an empty array, so a caller that needs bytes must
// check for that itself.
std::optional<QByteArray> strictBase64(const QString& field) {
  // Standard alphabet with padding; anything else is a broken text, not a key.
  static const QRegularExpression shape(QStringLiteral("^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$"));
  if (!shape.match(field).hasMatch()) return std::nullopt;
  auto r = QByteArray::fromBase64Encoding(field.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!r) return std::nullopt;
  return *r;
}
}  // namespace

bool passcodeMatches(const QString& passcode, const QString& stored) {
  const QStringList f = stored.split(u'$');
  if (f.size() != 4 || f[0] != QLatin1String("pbkdf2-sha256")) return false;
  // Eight digits at most keep toInt within range; the limit below then refuses 99999999, for
  // example, before time is spent on it.
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,8}$"));
  if (!digits.match(f[1]).hasMatch()) return false;
  const int iterations = f[1].toInt();
  if (iterations < 1 || iterations > kPasscodeMaxIterations) return false;
  const auto salt = strictBase64(f[2]);
  const auto expected = strictBase64(f[3]);
  if (!salt || !expected || expected->isEmpty()) return false;
  // Deriving as many bytes as the stored key holds gives both arrays one size, which the
  // comparison loop relies on.
  const auto got = pbkdf2Sha256(passcode.toUtf8(), *salt, iterations, int(expected->size()));
  if (!got) return false;
  unsigned diff = 0;
  // Differences are gathered with OR instead of returning at the first one, so the time taken does
  // not show how many leading bytes agreed.
  for (qsizetype i = 0; i < expected->size(); ++i) diff |= unsigned(uchar((*got)[i]) ^ uchar((*expected)[i]));
  return diff == 0;
}

void PasscodeHasher::hashInBackground(const QString& passcode, QObject* context,
                                      std::function<void(QString)> done) const {
  // The guard is tested only inside the queued call: a test on the worker could pass and the
  // context still be destroyed before `done` runs. With a null context `done` is never called.
  QPointer<QObject> ctx(context);
  QThreadPool::globalInstance()->start([passcode, ctx, done = std::move(done)] {
    QString result = hashPasscode(passcode);
    // Answer on the UI thread; whether the context still lives is asked there.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [ctx, done, result] {
      if (ctx) done(result);
    }, Qt::QueuedConnection);
  });
}

// Takes the same path as hashInBackground. A malformed stored text arrives as false, just like a
// wrong passcode.
void PasscodeHasher::matchesInBackground(const QString& passcode, const QString& stored,
                                         QObject* context, std::function<void(bool)> done) const {
  QPointer<QObject> ctx(context);
  QThreadPool::globalInstance()->start([passcode, stored, ctx, done = std::move(done)] {
    const bool result = passcodeMatches(passcode, stored);
    // Answer on the UI thread; whether the context still lives is asked there.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [ctx, done, result] {
      if (ctx) done(result);
    }, Qt::QueuedConnection);
  });
}

}  // namespace orlind::app
