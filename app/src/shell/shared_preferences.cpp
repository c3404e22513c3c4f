/*
 * Wraps a QSettings object with typed getters and setters whose keys all pass through fullKey. The
 * prefix is process-wide until a store opens; each store then copies it, so setPrefix has to run
 * before the first open. Getters return an empty optional when an entry is missing or does not
 * convert, leaving the default to the caller.
 */
#include "shell/shared_preferences.h"

#include <QMetaType>
#include <atomic>

namespace orlind::app {
namespace {
QString& currentPrefix() {
  static QString prefix = SharedPreferences::kStandardPrefix;
  return prefix;
}
// Set by the first open and cleared again only by resetForTests.
std::atomic<bool> opened{false};
}  // namespace

bool SharedPreferences::setPrefix(const QString& prefix) {
  // Refusing a late change keeps all stores of one run on the same prefix.
  if (opened.load()) return false;
  currentPrefix() = prefix;
  return true;
}

QString SharedPreferences::prefix() { return currentPrefix(); }

void SharedPreferences::resetForTests() {
  opened.store(false);
  currentPrefix() = kStandardPrefix;
}

std::shared_ptr<SharedPreferences> SharedPreferences::open(std::unique_ptr<QSettings> settings) {
  if (!settings) {
    settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           "orlind", "preferences");
  }
  // Set before the store is built, so from here on setPrefix returns false.
  opened.store(true);
  // make_shared cannot reach the private constructor, hence the plain new. Each call makes a
  // separate store.
  return std::shared_ptr<SharedPreferences>(new SharedPreferences(std::move(settings)));
}

SharedPreferences::SharedPreferences(std::unique_ptr<QSettings> settings)
    : _settings(std::move(settings)), _prefix(currentPrefix()) {}

QString SharedPreferences::fullKey(const QString& key) const {
  // QSettings reads '/' as a group separator; keep the key flat and literal.
  QString k = _prefix + key;
  // The prefix is covered too. With the standard prefix, "a/b" becomes "orlind.a_b".
  k.replace('/', '_');
  return k;
}

QVariant SharedPreferences::value(const QString& key) const {
  return _settings->value(fullKey(key));
}

// sync also writes out this object's own unsaved changes.
void SharedPreferences::reload() { _settings->sync(); }

bool SharedPreferences::contains(const QString& key) const {
  return _settings->contains(fullKey(key));
}

std::optional<bool> SharedPreferences::getBool(const QString& key) const {
  const QVariant v = value(key);
  if (!v.isValid()) return std::nullopt;
  // Native files hand back text; only the two exact words count as booleans.
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  // A value set in this run may still be a real bool, handled above, while text such as "1" or
  // "TRUE" counts as no value.
  const QString s = v.toString();
  if (s == "true") return true;
  if (s == "false") return false;
  return std::nullopt;
}

std::optional<QString> SharedPreferences::getString(const QString& key) const {
  const QVariant v = value(key);
  if (!v.isValid()) return std::nullopt;
  return v.toString();
}

std::optional<qint64> SharedPreferences::getInt(const QString& key) const {
  const QVariant v = value(key);
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  // ok tells a stored 0 from text that is no number: "0" gives 0, "abc" gives nothing.
  const qint64 n = v.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

std::optional<double> SharedPreferences::getDouble(const QString& key) const {
  const QVariant v = value(key);
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  // Text "1.25" gives 1.25; text that does not parse gives nothing instead of 0.0.
  const double d = v.toDouble(&ok);
  if (!ok) return std::nullopt;
  return d;
}

void SharedPreferences::setBool(const QString& key, bool v) { _settings->setValue(fullKey(key), v); }
void SharedPreferences::setString(const QString& key, const QString& v) {
  _settings->setValue(fullKey(key), v);
}
void SharedPreferences::setInt(const QString& key, qint64 v) { _settings->setValue(fullKey(key), v); }
void SharedPreferences::setDouble(const QString& key, double v) {
  _settings->setValue(fullKey(key), v);
}
void SharedPreferences::remove(const QString& key) { _settings->remove(fullKey(key)); }

}  // namespace orlind::app
