#include "design/appearance.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "design/wallpapers.h"

namespace orlind::app {

namespace {
constexpr auto kAccent = "appearance_accent";
constexpr auto kAnimations = "appearance_animations";
constexpr auto kWallpaper = "appearance_wallpaper";
constexpr auto kChatWallpapers = "appearance_chat_wallpapers";

QJsonObject chatMapJson(const QMap<QString, WallpaperChoice>& m) {
  QJsonObject o;
  for (auto it = m.begin(); it != m.end(); ++it) o.insert(it.key(), it.value().toJson());
  return o;
}
}  // namespace

WallpaperChoice WallpaperChoice::copyWith(std::optional<double> b, std::optional<double> d) const {
  WallpaperChoice c = *this;
  if (b) c.blur = *b;
  if (d) c.dim = *d;
  return c;
}

QJsonValue WallpaperChoice::toJson() const {
  QJsonObject o{{"id", id}};
  if (path) o.insert("path", *path);
  if (blur != 0) o.insert("blur", blur);
  if (dim != 0) o.insert("dim", dim);
  return o;
}

std::optional<WallpaperChoice> WallpaperChoice::fromJson(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  if (!o.value("id").isString()) return std::nullopt;
  WallpaperChoice c;
  c.id = o.value("id").toString();
  if (o.contains("path")) {
    if (!o.value("path").isString()) return std::nullopt;
    c.path = o.value("path").toString();
  }
  for (const auto& [key, field] : {std::pair{"blur", &c.blur}, std::pair{"dim", &c.dim}}) {
    if (!o.contains(key)) continue;
    if (!o.value(key).isDouble()) return std::nullopt;
    *field = o.value(key).toDouble();
  }
  return c;
}

const QStringList& wallpaperPresetIds() {
  static const QStringList ids = {"sci_astronomy", "sci_geometry", "sci_math", "sci_physics", "sci_chemistry",
                                  "sci_code", "travel", "ukraine_garden", "family_home", "doodles", "sunset",
                                  "ocean", "aurora", "peach", "mint", "sky", "sand", "lavender", "plain"};
  return ids;
}

bool isKnownWallpaper(const WallpaperChoice& c) {
  return c.id == QLatin1String("custom") || wallpaperPresetIds().contains(c.id);
}

QVariantMap wallpaperChoiceMap(const WallpaperChoice& c) {
  return {{"id", c.id},         {"path", c.path.value_or(QString())},
          {"blur", c.blur},     {"dim", c.dim},
          {"custom", c.isCustom()}};
}

QVariantMap AppearanceNotifier::wallpaperFor(const QString& chatId) const {
  return wallpaperChoiceMap(_value.wallpaperFor(chatId));
}

QVariantMap AppearanceNotifier::wallpaperMap() const { return wallpaperChoiceMap(_value.wallpaper); }

QVariantMap AppearanceNotifier::chatWallpapersMap() const {
  QVariantMap out;
  for (auto it = _value.chatWallpapers.begin(); it != _value.chatWallpapers.end(); ++it)
    out.insert(it.key(), wallpaperChoiceMap(it.value()));
  return out;
}

void AppearanceNotifier::setWallpaperBlur(double blur) {
  if (!_value.wallpaper.isCustom() || std::isnan(blur)) return;
  setWallpaper(_value.wallpaper.copyWith(std::clamp(blur, 0.0, 20.0), std::nullopt));
}

void AppearanceNotifier::setWallpaperDim(double dim) {
  if (!_value.wallpaper.isCustom() || std::isnan(dim)) return;
  setWallpaper(_value.wallpaper.copyWith(std::nullopt, std::clamp(dim, 0.0, 0.7)));
}

QString AppearanceNotifier::wallpaperNameKey(const QString& id) const {
  if (id == QLatin1String("custom")) return QStringLiteral("wallpaperPhoto");
  for (const WallpaperPreset& p : wallpaperPresets())
    if (p.id == id) return p.nameKey;
  return {};
}

QVariantList AppearanceNotifier::wallpaperGroups() const {
  using K = WallpaperKind;
  const std::pair<const char*, std::vector<K>> groups[] = {
      {"wallpaperPatterns", {K::art, K::doodle}},
      {"wallpaperGradients", {K::gradient}},
      {"wallpaperColors", {K::solid, K::plain}},
  };
  QVariantList out;
  for (const auto& [heading, kinds] : groups) {
    QVariantList presets;
    for (const WallpaperPreset& p : wallpaperPresets()) {
      if (std::find(kinds.begin(), kinds.end(), p.kind) == kinds.end()) continue;
      presets << QVariantMap{{"id", p.id}, {"nameKey", p.nameKey}};
    }
    out << QVariantMap{{"heading", QString::fromLatin1(heading)}, {"presets", presets}};
  }
  return out;
}

const WallpaperChoice& AppearanceSettings::wallpaperFor(const QString& chatId) const {
  const auto it = chatWallpapers.find(chatId);
  return it != chatWallpapers.end() ? it.value() : wallpaper;
}

AppearanceNotifier::AppearanceNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)) {
  if (auto raw = _prefs->getString(kChatWallpapers)) {
    const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8());
    if (doc.isObject()) {
      const QJsonObject o = doc.object();
      for (auto it = o.begin(); it != o.end(); ++it) {
        // An entry of the wrong shape ends the reading; an unknown wallpaper is only skipped.
        const auto c = WallpaperChoice::fromJson(it.value());
        if (!c) break;
        if (isKnownWallpaper(*c)) _value.chatWallpapers.insert(it.key(), *c);
      }
    }
  }
  _value.accent = OrlindAccent::fromId(_prefs->getString(kAccent));
  if (auto raw = _prefs->getString(kWallpaper)) {
    const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8());
    const auto c = doc.isObject() ? WallpaperChoice::fromJson(doc.object()) : std::nullopt;
    if (c && isKnownWallpaper(*c)) _value.wallpaper = *c;
  }
  _value.animations = _prefs->getBool(kAnimations).value_or(true);
  _watch.look();
}

void AppearanceNotifier::publish(AppearanceSettings v) {
  if (v == _value) return;
  _value = std::move(v);
  _watch.signalChanges();
  emit changed();
}

void AppearanceNotifier::setAccent(OrlindAccent a) {
  _prefs->setString(kAccent, a.id());
  AppearanceSettings v = _value;
  v.accent = a;
  publish(v);
}

void AppearanceNotifier::setAnimations(bool on) {
  _prefs->setBool(kAnimations, on);
  AppearanceSettings v = _value;
  v.animations = on;
  publish(v);
}

void AppearanceNotifier::setWallpaper(const WallpaperChoice& c) {
  _prefs->setString(kWallpaper, QString::fromUtf8(QJsonDocument(c.toJson().toObject()).toJson(QJsonDocument::Compact)));
  AppearanceSettings v = _value;
  v.wallpaper = c;
  publish(v);
}

void AppearanceNotifier::setChatWallpaper(const QString& chatId, const std::optional<WallpaperChoice>& c) {
  AppearanceSettings v = _value;
  if (c) v.chatWallpapers.insert(chatId, *c);
  else v.chatWallpapers.remove(chatId);
  _prefs->setString(kChatWallpapers,
                    QString::fromUtf8(QJsonDocument(chatMapJson(v.chatWallpapers)).toJson(QJsonDocument::Compact)));
  publish(v);
}

std::expected<QString, QString> AppearanceNotifier::importImage(const QString& source, const QString& supportDir,
                                                                qint64 nowMs) {
  if (supportDir.isEmpty()) return std::unexpected(QStringLiteral("no application support folder"));
  const QString folder = supportDir + QStringLiteral("/wallpapers");
  if (!QDir().mkpath(folder)) return std::unexpected(QStringLiteral("cannot create ") + folder);
  const QString name = QFileInfo(source).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString ext = dot < 0 ? QStringLiteral(".jpg") : name.mid(dot);
  const QString target = folder + QStringLiteral("/wp_") + QString::number(nowMs) + ext;
  QFile in(source);
  if (!in.copy(target)) return std::unexpected(QStringLiteral("copy failed: ") + in.errorString());
  return target;
}

std::expected<QString, QString> AppearanceNotifier::importImageBytes(const QByteArray& bytes,
                                                                     const QString& supportDir, qint64 nowMs) {
  if (supportDir.isEmpty()) return std::unexpected(QStringLiteral("no application support folder"));
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return std::unexpected(QStringLiteral("not a picture"));
  const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
  if (format.isEmpty()) return std::unexpected(QStringLiteral("not a picture"));
  const QString folder = supportDir + QStringLiteral("/wallpapers");
  if (!QDir().mkpath(folder)) return std::unexpected(QStringLiteral("cannot create ") + folder);
  const QString ext = format == "jpeg" ? QStringLiteral(".jpg") : QLatin1Char('.') + QString::fromLatin1(format);
  const QString target = folder + QStringLiteral("/wp_") + QString::number(nowMs) + ext;
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
    return std::unexpected(QStringLiteral("write failed: ") + out.errorString());
  return target;
}

QVariantList AppearanceNotifier::accents() const {
  QVariantList out;
  for (const OrlindAccent& a : OrlindAccent::values()) {
    const auto light = a.lightBubble();
    const auto dark = a.darkBubble();
    out << QVariantMap{{"id", a.id()},
                       {"seed", QColor::fromRgba(a.seed())},
                       {"light", QVariantList{QColor::fromRgba(light[0]), QColor::fromRgba(light[1])}},
                       {"dark", QVariantList{QColor::fromRgba(dark[0]), QColor::fromRgba(dark[1])}}};
  }
  return out;
}

void AppearanceNotifier::setWallpaperId(const QString& id) {
  if (!wallpaperPresetIds().contains(id)) return;
  setWallpaper(WallpaperChoice{id, std::nullopt, 0, 0});
}

void AppearanceNotifier::setChatWallpaperId(const QString& chatId, const QString& id) {
  if (chatId.isEmpty()) return;
  if (id.isEmpty()) {
    if (_value.chatWallpapers.contains(chatId)) setChatWallpaper(chatId, std::nullopt);
    return;
  }
  if (!wallpaperPresetIds().contains(id)) return;
  setChatWallpaper(chatId, WallpaperChoice{id, std::nullopt, 0, 0});
}

void AppearanceNotifier::copyWallpaperToChat(const QString& chatId) {
  if (chatId.isEmpty()) return;
  setChatWallpaper(chatId, _value.wallpaper);
}

void AppearanceNotifier::setChatWallpaperBlur(const QString& chatId, double blur) {
  const auto own = _value.chatWallpapers.constFind(chatId);
  if (own == _value.chatWallpapers.cend() || !own->isCustom() || std::isnan(blur)) return;
  setChatWallpaper(chatId, own->copyWith(std::clamp(blur, 0.0, 20.0), std::nullopt));
}

void AppearanceNotifier::setChatWallpaperDim(const QString& chatId, double dim) {
  const auto own = _value.chatWallpapers.constFind(chatId);
  if (own == _value.chatWallpapers.cend() || !own->isCustom() || std::isnan(dim)) return;
  setChatWallpaper(chatId, own->copyWith(std::nullopt, std::clamp(dim, 0.0, 0.7)));
}

bool motionEnabled(const AppearanceSettings& a, bool simpleMode) { return a.animations && !simpleMode; }

const Provider<AppearanceNotifier> appearanceProvider{
    "appearanceProvider",
    [](ProviderScope& s) { return std::make_unique<AppearanceNotifier>(preferencesOf(s)); }};

}  // namespace orlind::app
