#pragma once

// The person's appearance choices: accent, animations, one wallpaper for all
// chats and an optional one per chat, kept in the preferences.

#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <expected>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "shell/state/provider.h"
#include "design/accents.h"

namespace orlind::app {

class SharedPreferences;

struct WallpaperChoice {
  QString id = QStringLiteral("sci_astronomy");
  std::optional<QString> path;
  double blur = 0;
  double dim = 0;

  bool isCustom() const { return id == QLatin1String("custom") && path.has_value(); }
  WallpaperChoice copyWith(std::optional<double> blur, std::optional<double> dim) const;
  QJsonValue toJson() const;
  // Nullopt for anything but an object with a string "id" and fields of the right types.
  static std::optional<WallpaperChoice> fromJson(const QJsonValue& v);
  bool operator==(const WallpaperChoice&) const = default;
};

// The preset ids the wallpaper painter knows, in the picker's order.
const QStringList& wallpaperPresetIds();
bool isKnownWallpaper(const WallpaperChoice& c);

struct AppearanceSettings {
  OrlindAccent accent = OrlindAccent::teal;
  WallpaperChoice wallpaper;
  QMap<QString, WallpaperChoice> chatWallpapers;
  bool animations = true;

  const WallpaperChoice& wallpaperFor(const QString& chatId) const;
  bool operator==(const AppearanceSettings&) const = default;
};

class AppearanceNotifier : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString accent READ accentId NOTIFY accentChanged)
  Q_PROPERTY(bool animations READ animations NOTIFY animationsChanged)
  // The wallpaper of all chats: {id, path, blur, dim, custom}.
  Q_PROPERTY(QVariantMap wallpaper READ wallpaperMap NOTIFY wallpaperChanged)
  // Each chat's own wallpaper by chat id, as `wallpaper` reads.
  Q_PROPERTY(QVariantMap chatWallpapers READ chatWallpapersMap NOTIFY chatWallpapersChanged)
 public:
  explicit AppearanceNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);
  const AppearanceSettings& value() const { return _value; }
  QString accentId() const { return _value.accent.id(); }
  bool animations() const { return _value.animations; }

  // Each writes the preference, then publishes the new value.
  void setAccent(OrlindAccent a);
  Q_INVOKABLE void setAccentId(const QString& id) { setAccent(OrlindAccent::fromId(id)); }
  Q_INVOKABLE void setAnimations(bool on);
  // The accents in picker order, each {id, seed} for the accent picker.
  Q_INVOKABLE QVariantList accents() const;
  Q_INVOKABLE QString wallpaperId() const { return _value.wallpaper.id; }
  // The wallpaper a chat paints, for ChatWallpaper: {id, path, blur, dim}.
  Q_INVOKABLE QVariantMap wallpaperFor(const QString& chatId) const;
  // The preset tiles in their three groups: {heading, presets: [{id, nameKey}]}.
  Q_INVOKABLE QVariantList wallpaperGroups() const;
  // The preset ids in their order, for the quick sheet's strip.
  Q_INVOKABLE QStringList wallpaperPresetList() const { return wallpaperPresetIds(); }
  Q_INVOKABLE void setWallpaperId(const QString& id);
  QVariantMap wallpaperMap() const;
  QVariantMap chatWallpapersMap() const;
  // An own photo's blur (0..20) and darkening (0..0.7); nothing for a preset.
  Q_INVOKABLE void setWallpaperBlur(double blur);
  Q_INVOKABLE void setWallpaperDim(double dim);
  // The catalogue key naming a wallpaper id, or "" for an id that has none.
  Q_INVOKABLE QString wallpaperNameKey(const QString& id) const;
  // One chat's own wallpaper: a preset id sets it, "" takes it away so that the chat
  // follows the wallpaper of all chats; an unknown id or no chat changes nothing.
  Q_INVOKABLE void setChatWallpaperId(const QString& chatId, const QString& id);
  // The chat gets its own copy of the wallpaper of all chats (photo, blur and darkening
  // too): it looks the same, but later picks change it alone. No chat changes nothing.
  Q_INVOKABLE void copyWallpaperToChat(const QString& chatId);
  // The chat's own photo's blur and darkening, as for the wallpaper of all chats.
  Q_INVOKABLE void setChatWallpaperBlur(const QString& chatId, double blur);
  Q_INVOKABLE void setChatWallpaperDim(const QString& chatId, double dim);
  void setWallpaper(const WallpaperChoice& c);
  void setChatWallpaper(const QString& chatId, const std::optional<WallpaperChoice>& c);

  // Copies a picked picture into the app's "wallpapers" folder under `supportDir`
  // as "wp_<ms><ext>"; the new path, or why it failed.
  static std::expected<QString, QString> importImage(const QString& source, const QString& supportDir,
                                                     qint64 nowMs);
  // The same for a picked picture's bytes: the extension follows the picture's format
  // (".jpg" when it is not known); bytes that are no picture are refused.
  static std::expected<QString, QString> importImageBytes(const QByteArray& bytes, const QString& supportDir,
                                                          qint64 nowMs);

 signals:
  void changed();
  void accentChanged();
  void animationsChanged();
  void wallpaperChanged();
  void chatWallpapersChanged();

 private:
  void publish(AppearanceSettings v);
  std::shared_ptr<SharedPreferences> _prefs;
  AppearanceSettings _value;
  PropertyWatch _watch{this};
};

// A choice as QML reads it: {id, path, blur, dim, custom}.
QVariantMap wallpaperChoiceMap(const WallpaperChoice& c);

// Whether animations play: the switch is on and simple mode is off.
bool motionEnabled(const AppearanceSettings& a, bool simpleMode);

extern const Provider<AppearanceNotifier> appearanceProvider;

}  // namespace orlind::app
