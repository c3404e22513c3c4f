#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace orlind::app {

// The key-value preference store. Every key the app uses is a short snake_case
// key inside one prefix: the store's standard prefix, which gains the app
// profile and a dot when a profile is set, so two profiles never see each
// other's preferences.
class SharedPreferences {
 public:
  static constexpr const char* kStandardPrefix = "orlind.";

  // Must be called before the store is first opened; later it is an error.
  static bool setPrefix(const QString& prefix);
  static QString prefix();

  // Opens the store backed by `settings` (the user's preference file when null).
  static std::shared_ptr<SharedPreferences> open(std::unique_ptr<QSettings> settings = nullptr);

  // Rereads the file so values written by another process are seen.
  void reload();

  std::optional<bool> getBool(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  bool contains(const QString& key) const;

  void setBool(const QString& key, bool value);
  void setString(const QString& key, const QString& value);
  void setInt(const QString& key, qint64 value);
  void setDouble(const QString& key, double value);
  void remove(const QString& key);

  // Test seam: forget that the store was opened so the prefix may be set again.
  static void resetForTests();

 private:
  explicit SharedPreferences(std::unique_ptr<QSettings> settings);
  QString fullKey(const QString& key) const;
  QVariant value(const QString& key) const;

  std::unique_ptr<QSettings> _settings;
  QString _prefix;
};

}  // namespace orlind::app
