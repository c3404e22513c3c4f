#include "design/wallpapers.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "design/custom_wallpaper.h"

namespace orlind::app {

namespace {

WallpaperPreset art(const char* id, QRgb l1, QRgb l2, QRgb d1, QRgb d2, const char* key) {
  return {id, WallpaperKind::art, {l1, l2}, {d1, d2}, false, false, id, key};
}
WallpaperPreset colours(const char* id, WallpaperKind kind, std::vector<QRgb> l, std::vector<QRgb> d,
                        const char* key) {
  return {id, kind, std::move(l), std::move(d), false, false, {}, key};
}

int channel(QRgb c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

QRgb withAlpha(QRgb c, double alpha) {
  const int a = static_cast<int>(std::lround(alpha * 255));
  return (static_cast<QRgb>(a) << 24) | (c & 0x00FFFFFF);
}

// The glyphs of the doodle pattern, drawn from the symbol ranges of the
// interface's sans font, one per glyph name.
const char16_t kDoodleCodePoints[32] = {
    0x275D, 0x2661, 0x2606, 0x266A, 0x2615, 0x25CE, 0x263A, 0x2042, 0x2668, 0x2708, 0x263C,
    0x263D, 0x273F, 0x260A, 0x229B, 0x2602, 0x25BD, 0x2734, 0x2740, 0x2618, 0x27B6, 0x2726,
    0x2667, 0x2638, 0x2302, 0x2709, 0x26A1, 0x2601, 0x2693, 0x2766, 0x2691, 0x2614};

// Uniform reals in [0, 1) and small integers from one seeded generator, the
// same on every run and every platform.
class TileRandom {
 public:
  explicit TileRandom(std::uint32_t seed) : _g(seed) {}
  double real() { return static_cast<double>(_g() >> 8) / 16777216.0; }
  int below(int n) { return static_cast<int>(_g() % static_cast<std::uint32_t>(n)); }

 private:
  std::mt19937 _g;
};

QLinearGradient diagonal(const QRectF& area, const std::vector<QRgb>& colors) {
  QLinearGradient g(area.topLeft(), area.bottomRight());
  const double last = static_cast<double>(colors.size() - 1);
  for (size_t i = 0; i < colors.size(); ++i) g.setColorAt(static_cast<double>(i) / last, QColor::fromRgba(colors[i]));
  return g;
}

void fillColours(QPainter& p, const QRectF& area, const std::vector<QRgb>& colors) {
  if (colors.empty()) {
    p.fillRect(area, QColor::fromRgba(0xFF9E9E9E));
  } else if (colors.size() == 1) {
    p.fillRect(area, QColor::fromRgba(colors.front()));
  } else {
    p.fillRect(area, diagonal(area, colors));
  }
}

// The tile caches and the last chat background are read while a window's scene graph
// paints, which may be on its render thread; a lock keeps two windows from meeting in them.
std::mutex& tileLock() {
  static std::mutex m;
  return m;
}

// The chat background painted last, which the next chat page with the same choice and size
// copies rather than paints again.
struct ChatBackground {
  QString key;
  QImage image;
};
ChatBackground& lastBackground() {
  static ChatBackground last;
  return last;
}
QImage lastChatBackground(const QString& key) {
  std::lock_guard<std::mutex> guard(tileLock());
  return lastBackground().key == key ? lastBackground().image : QImage();
}
void keepChatBackground(const QString& key, const QImage& image) {
  std::lock_guard<std::mutex> guard(tileLock());
  lastBackground() = {key, image};
}

// The art drawing of one tile through the brightness's colour matrix, kept per
// drawing, size and brightness (tiles abut, so the matrix acts the same per tile).
const QImage& artTile(const QPicture* art, QSizeF artSize, double scale, bool dark, qreal dpr) {
  static std::map<QString, QImage> tiles;
  std::lock_guard<std::mutex> guard(tileLock());
  const QString key = QStringLiteral("%1|%2|%3|%4")
                          .arg(reinterpret_cast<quintptr>(art))
                          .arg(scale)
                          .arg(dark)
                          .arg(dpr);
  if (auto it = tiles.find(key); it != tiles.end()) return it->second;
  const double step = artSize.width() * scale;
  const int side = std::max(1, static_cast<int>(std::ceil(step * dpr)));
  QImage img(side, side, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  {
    QPainter tp(&img);
    tp.setRenderHint(QPainter::Antialiasing);
    tp.scale(scale * dpr, scale * dpr);
    tp.drawPicture(0, 0, *art);
  }
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = row[x];
      int r = qRed(c), g = qGreen(c), b = qBlue(c), a = qAlpha(c);
      if (dark) {
        r = std::clamp(static_cast<int>(std::lround(1.12 * r + 14)), 0, 255);
        g = std::clamp(static_cast<int>(std::lround(1.12 * g + 14)), 0, 255);
        b = std::clamp(static_cast<int>(std::lround(1.12 * b + 14)), 0, 255);
        a = std::clamp(static_cast<int>(std::lround(1.45 * a)), 0, 255);
      } else {
        a = static_cast<int>(std::lround(0.55 * a));
      }
      row[x] = qRgba(r, g, b, a);
    }
  }
  // Premultiplied once here: a tile kept unpremultiplied is converted again at every draw.
  img.convertTo(QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  return tiles.emplace(key, std::move(img)).first->second;
}

}  // namespace

std::vector<QRgb> WallpaperPreset::colors(bool darkTheme, const OrlindAccent& accent) const {
  if (!accentTinted) return darkTheme ? dark : light;
  const QRgb seed = accent.seed();
  if (darkTheme) return {mixArgb(0xFF0B141A, seed, 0.1), mixArgb(0xFF0B141A, seed, 0.24)};
  return {mixArgb(0xFFF4F7F6, seed, 0.14), mixArgb(0xFFF4F7F6, seed, 0.3)};
}

QRgb WallpaperPreset::ink(bool darkTheme, const OrlindAccent& accent) const {
  if (darkTheme) return withAlpha(0xFFFFFFFF, 0.075);
  const QRgb base = accentTinted ? accent.seed() : mixArgb(light.empty() ? 0xFF9E9E9E : light.back(), 0xFF000000, 0.55);
  return withAlpha(base, 0.16);
}

const std::vector<WallpaperPreset>& wallpaperPresets() {
  using K = WallpaperKind;
  static const std::vector<WallpaperPreset> list = [] {
    std::vector<WallpaperPreset> v{
        art("sci_astronomy", 0xFFCFE6FB, 0xFFB4D5F3, 0xFF0A1428, 0xFF16244A, "wallpaperSciAstronomy"),
        art("sci_geometry", 0xFFD6EFDC, 0xFFC0E3CA, 0xFF0C1712, 0xFF15261E, "wallpaperSciGeometry"),
        art("sci_math", 0xFFF7ECD5, 0xFFEEDDBA, 0xFF15131C, 0xFF221E30, "wallpaperSciMath"),
        art("sci_physics", 0xFFD3EEF1, 0xFFB9E1E7, 0xFF0A1820, 0xFF12283A, "wallpaperSciPhysics"),
        art("sci_chemistry", 0xFFD6F1DE, 0xFFBBE5C8, 0xFF0B1A14, 0xFF14291F, "wallpaperSciChemistry"),
        art("sci_code", 0xFFDFE3F8, 0xFFC9D0F1, 0xFF0E1020, 0xFF191D36, "wallpaperSciCode"),
        art("travel", 0xFFE8F6F5, 0xFFF2F8EA, 0xFF0E1D21, 0xFF121F29, "wallpaperTravel"),
        art("ukraine_garden", 0xFFEFF5FF, 0xFFFFF7D9, 0xFF111A2B, 0xFF1B1D14, "wallpaperUkraineGarden"),
        art("family_home", 0xFFEFF7F3, 0xFFFFF3E2, 0xFF121A23, 0xFF1C2430, "wallpaperFamilyHome"),
        {"doodles", K::doodle, {}, {}, true, true, {}, "wallpaperDoodles"},
        colours("sunset", K::gradient, {0xFFFFD3A5, 0xFFFFA8A8, 0xFFD6A4FF}, {0xFF3B1D2E, 0xFF2B1638, 0xFF15122E},
                "wallpaperSunset"),
        colours("ocean", K::gradient, {0xFFC2E9FB, 0xFFA1C4FD}, {0xFF0F2027, 0xFF203A43, 0xFF2C5364}, "wallpaperOcean"),
        colours("aurora", K::gradient, {0xFFA8EDEA, 0xFFFED6E3}, {0xFF0B2E2E, 0xFF1B1840, 0xFF2E1035},
                "wallpaperAurora"),
        colours("peach", K::gradient, {0xFFFFECD2, 0xFFFCB69F}, {0xFF2E1B16, 0xFF3A1E26}, "wallpaperPeach"),
        colours("mint", K::solid, {0xFFD9F2E6}, {0xFF0F231B}, "wallpaperMint"),
        colours("sky", K::solid, {0xFFD8EAFB}, {0xFF0F1D2C}, "wallpaperSky"),
        colours("sand", K::solid, {0xFFF2E8D8}, {0xFF211B13}, "wallpaperSand"),
        colours("lavender", K::solid, {0xFFE7E1F8}, {0xFF1A1626}, "wallpaperLavender"),
        colours("plain", K::plain, {0xFFEEF1F4}, {0xFF0E161B}, "wallpaperPlain"),
    };
    return v;
  }();
  return list;
}

const WallpaperPreset& presetById(const QString& id) {
  for (const WallpaperPreset& p : wallpaperPresets()) {
    if (p.id == id) return p;
  }
  return wallpaperPresets().front();
}

QRgb mixArgb(QRgb from, QRgb to, double t) {
  QRgb out = 0;
  for (int shift : {24, 16, 8, 0}) {
    const double a = channel(from, shift), b = channel(to, shift);
    const int v = std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255);
    out |= static_cast<QRgb>(v) << shift;
  }
  return out;
}

const QStringList& doodleGlyphNames() {
  static const QStringList names{
      "chat_bubble_outline",     "favorite_border",       "star_border",           "music_note_outlined",
      "local_cafe_outlined",     "camera_alt_outlined",   "emoji_emotions_outlined", "pets_outlined",
      "cake_outlined",           "flight_outlined",       "wb_sunny_outlined",     "nightlight_outlined",
      "local_florist_outlined",  "headphones_outlined",   "sports_soccer_outlined", "beach_access_outlined",
      "icecream_outlined",       "celebration_outlined",  "palette_outlined",      "eco_outlined",
      "rocket_launch_outlined",  "auto_awesome_outlined", "park_outlined",         "directions_bike_outlined",
      "home_outlined",           "mail_outline",          "lightbulb_outline",     "cloud_outlined",
      "anchor_outlined",         "cruelty_free_outlined", "toys_outlined",         "umbrella_outlined"};
  return names;
}

QString wallpaperArtPath(const WallpaperPreset& p, bool darkTheme) {
  return QStringLiteral(":/assets/art/wallpapers/") + p.art + (darkTheme ? QStringLiteral("_dark") : QString()) +
         QStringLiteral(".svg");
}

int customDecodeWidth(QSizeF windowLogical, qreal devicePixelRatio) {
  const double longer = std::max(windowLogical.width(), windowLogical.height()) * devicePixelRatio;
  return static_cast<int>(std::lround(std::clamp(longer, 320.0, 2400.0)));
}

double customDimAlpha(double dim, bool darkTheme) {
  return std::clamp(dim + (darkTheme ? 0.15 : 0.0), 0.0, 0.85);
}

const QPicture& doodleTile(const QString& presetId, QRgb ink) {
  static std::map<QString, QPicture> tiles;
  std::lock_guard<std::mutex> guard(tileLock());
  const QString key = presetId + u'|' + QString::number(ink);
  if (auto it = tiles.find(key); it != tiles.end()) return it->second;
  QPicture tile;
  {
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor::fromRgba(ink));
    TileRandom rnd(311093);
    int index = rnd.below(32);
    for (int j = 0; j < 5; ++j) {
      for (int k = 0; k < 5; ++k) {
        const QString glyph(QChar(kDoodleCodePoints[index % 32]));
        ++index;
        const double u1 = rnd.real(), u2 = rnd.real(), u3 = rnd.real();
        const double s = 22 + 10 * u1;
        const double g = (64 - s) / 2 - 2;
        const double cx = 64 * k + 32 + (2 * u2 - 1) * g;
        const double cy = 64 * j + 32 + (2 * u3 - 1) * g;
        const double rotation = (2 * rnd.real() - 1) * 0.45;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(static_cast<int>(std::lround(s)));
        p.setFont(font);
        const QFontMetricsF m(font);
        const QRectF box = m.boundingRect(glyph);
        p.save();
        p.translate(cx, cy);
        p.rotate(rotation * 180.0 / M_PI);
        p.drawText(QPointF(-box.width() / 2 - box.left(), -box.height() / 2 - box.top()), glyph);
        p.restore();
      }
    }
  }
  return tiles.emplace(key, std::move(tile)).first->second;
}

void paintPresetWallpaper(QPainter& p, const QRectF& area, const WallpaperPreset& preset, bool darkTheme,
                          const OrlindAccent& accent, double scale) {
  fillColours(p, area, preset.colors(darkTheme, accent));
  if (!preset.glyphs || scale <= 0) return;
  const QPicture& tile = doodleTile(preset.id, preset.ink(darkTheme, accent));
  const double step = 320 * scale;
  p.save();
  p.setClipRect(area, Qt::IntersectClip);
  for (double y = 0; y < area.height(); y += step) {
    for (double x = 0; x < area.width(); x += step) {
      p.save();
      p.translate(area.left() + x, area.top() + y);
      p.scale(scale, scale);
      p.drawPicture(0, 0, tile);
      p.restore();
    }
  }
  p.restore();
}

void paintArtWallpaper(QPainter& p, const QRectF& area, const WallpaperPreset& preset, bool darkTheme,
                       const QPicture* art, QSizeF artSize, double scale, qreal devicePixelRatio) {
  fillColours(p, area, preset.colors(darkTheme, OrlindAccent()));
  if (!art || artSize.isEmpty() || scale <= 0) return;
  const QImage& tile = artTile(art, artSize, scale, darkTheme, devicePixelRatio);
  const double step = artSize.width() * scale;
  p.save();
  p.setClipRect(area, Qt::IntersectClip);
  for (double y = 0; y < area.height(); y += step) {
    for (double x = 0; x < area.width(); x += step) p.drawImage(QPointF(area.left() + x, area.top() + y), tile);
  }
  p.restore();
}

QImage gaussianBlurred(const QImage& image, double sigma) {
  if (image.isNull() || sigma <= 0) return image;
  QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = src.width(), h = src.height();
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> kernel(static_cast<size_t>(2 * radius + 1));
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += kernel[static_cast<size_t>(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
  for (double& k : kernel) k /= sum;
  // Mirrors an index into 0..n-1, however far outside it lies.
  auto mirror = [](int i, int n) {
    if (n == 1) return 0;
    const int period = 2 * n;
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - i - 1;
  };
  auto pass = [&](const QImage& in, bool horizontal) {
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
      auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < w; ++x) {
        double a = 0, r = 0, g = 0, b = 0;
        for (int i = -radius; i <= radius; ++i) {
          const QRgb c = horizontal ? reinterpret_cast<const QRgb*>(in.constScanLine(y))[mirror(x + i, w)]
                                    : reinterpret_cast<const QRgb*>(in.constScanLine(mirror(y + i, h)))[x];
          const double k = kernel[static_cast<size_t>(i + radius)];
          a += k * qAlpha(c);
          r += k * qRed(c);
          g += k * qGreen(c);
          b += k * qBlue(c);
        }
        dst[x] = qRgba(static_cast<int>(std::lround(r)), static_cast<int>(std::lround(g)),
                       static_cast<int>(std::lround(b)), static_cast<int>(std::lround(a)));
      }
    }
    return out;
  };
  return pass(pass(src, true), false);
}

QImage decodeCustomWallpaper(const QString& path, int width) {
  if (path.isEmpty() || width <= 0) return {};
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return {};
  // A very tall picture is decoded narrower, so that no side passes four
  // times the widest decode.
  constexpr int kMaxSide = 4 * 2400;
  double w = width;
  double h = width * static_cast<double>(size.height()) / size.width();
  if (h > kMaxSide) {
    w = w * kMaxSide / h;
    h = kMaxSide;
  }
  reader.setScaledSize(QSize(std::max(1, static_cast<int>(std::lround(w))), std::max(1, static_cast<int>(std::lround(h)))));
  QImage img = reader.read();
  return img;
}

WallpaperArt& WallpaperArt::instance() {
  static WallpaperArt* art = new WallpaperArt;  // lives until the process ends
  return *art;
}

WallpaperArt::State WallpaperArt::state(const QString& path) const {
  const auto it = _entries.find(path);
  return it == _entries.end() ? State::absent : it->second.state;
}

const QPicture* WallpaperArt::picture(const QString& path, QSizeF* size) {
  Entry& e = _entries[path];
  if (e.state == State::loaded) {
    if (size) *size = e.size;
    return &e.picture;
  }
  if (e.state == State::absent) {
    e.state = State::loading;
    QTimer::singleShot(0, this, [this, path] {
      Entry& entry = _entries[path];
      QSvgRenderer renderer;
      const bool ok = QFile::exists(path) && renderer.load(path) && renderer.isValid() &&
                      !renderer.defaultSize().isEmpty();
      if (ok) {
        entry.size = renderer.defaultSize();
        QPainter p(&entry.picture);
        renderer.render(&p, QRectF(QPointF(0, 0), entry.size));
        p.end();
      }
      entry.state = ok ? State::loaded : State::failed;
      emit finished(path);
    });
  }
  return nullptr;
}

ChatWallpaper::ChatWallpaper(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(&CustomWallpaperImages::instance(), &CustomWallpaperImages::finished, this,
          [this](const QString& key) {
            if (key != _customKey) return;
            if (const auto made = CustomWallpaperImages::instance().find(key)) _custom = *made;
            refresh();
          });
  connect(&WallpaperArt::instance(), &WallpaperArt::finished, this, [this](const QString& path) {
    if (path == _shownArt) refresh();
  });
  connect(this, &QQuickItem::windowChanged, this, [this] { refresh(); });
  const auto resized = [this] {
    update();
    paintAheadLater();
  };
  connect(this, &QQuickItem::widthChanged, this, resized);
  connect(this, &QQuickItem::heightChanged, this, resized);
  refresh();
}

// The item's own destructor leaves its window after this one has run (a view's root item
// does): what it hears of that would reach members already gone.
ChatWallpaper::~ChatWallpaper() {
  disconnect(this, nullptr, this, nullptr);
  releaseCustom();
}

#define ORLIND_WALLPAPER_SETTER(Name, Type, member, Signal) \
  void ChatWallpaper::Name(Type v) {                         \
    if (member == v) return;                                 \
    const QString keyBefore = key();                         \
    member = v;                                              \
    emit Signal();                                           \
    if (key() != keyBefore) emit keyChanged();               \
    refresh();                                               \
  }
ORLIND_WALLPAPER_SETTER(setWallpaperId, const QString&, _id, wallpaperIdChanged)
ORLIND_WALLPAPER_SETTER(setPath, const QString&, _path, pathChanged)
ORLIND_WALLPAPER_SETTER(setBlur, double, _blur, blurChanged)
ORLIND_WALLPAPER_SETTER(setDim, double, _dim, dimChanged)
ORLIND_WALLPAPER_SETTER(setPreview, bool, _preview, previewChanged)
ORLIND_WALLPAPER_SETTER(setDark, bool, _dark, darkChanged)
ORLIND_WALLPAPER_SETTER(setRadius, double, _radius, radiusChanged)
#undef ORLIND_WALLPAPER_SETTER

void ChatWallpaper::setAccent(const QString& v) {
  const OrlindAccent a = OrlindAccent::fromId(v);
  if (a == _accent) return;
  _accent = a;
  emit accentChanged();
  refresh();
}

QString ChatWallpaper::key() const {
  return QStringLiteral("wallpaper-") + (isCustom() ? QStringLiteral("custom") : presetById(_id).id);
}

void ChatWallpaper::askCustom() {
  if (!isCustom()) {
    releaseCustom();
    _custom = {};
    return;
  }
  // The picture is asked for once the view is in its window, whose size decides the width:
  // the properties a view is made with all come before that.
  const QQuickWindow* w = window();
  if (!w) return;
  const qreal dpr = w->effectiveDevicePixelRatio();
  const CustomWallpaperAsk ask{_path, customDecodeWidth(QSizeF(w->size()), dpr), _blur, dpr};
  const QString k = ask.key();
  if (k == _customKey) return;
  releaseCustom();
  _customKey = k;
  // Until the new picture is made the one before stays.
  if (const auto made = CustomWallpaperImages::instance().hold(ask)) _custom = *made;
}

void ChatWallpaper::releaseCustom() {
  if (_customKey.isEmpty()) return;
  CustomWallpaperImages::instance().release(std::exchange(_customKey, QString()));
}

void ChatWallpaper::refresh() {
  askCustom();
  // The art drawing the view shows, or waits for.
  const WallpaperPreset& preset = isCustom() ? wallpaperPresets().front() : presetById(_id);
  const bool wantsArt = !preset.art.isEmpty() && (!isCustom() || _custom.isNull());
  _shownArt = wantsArt ? wallpaperArtPath(preset, _dark) : QString();
  const bool shown = wantsArt && WallpaperArt::instance().picture(_shownArt) != nullptr;
  if (shown != _artShown) {
    _artShown = shown;
    emit artShownChanged();
  }
  update();
  paintAheadLater();
}

void ChatWallpaper::paintPresetArea(QPainter& p, const QRectF& area, const WallpaperPreset& preset,
                                    double previewScale, double artScale) {
  if (preset.art.isEmpty()) {
    paintPresetWallpaper(p, area, preset, _dark, _accent, previewScale);
    return;
  }
  QSizeF size;
  const QPicture* art = WallpaperArt::instance().state(_shownArt) == WallpaperArt::State::loaded
                            ? WallpaperArt::instance().picture(_shownArt, &size)
                            : nullptr;
  const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  paintArtWallpaper(p, area, preset, _dark, art, size, artScale, dpr);
}

bool ChatWallpaper::isChatBackground() const { return !isCustom() && !_preview && _radius <= 0; }

bool ChatWallpaper::artReady() const {
  return !_shownArt.isEmpty() && WallpaperArt::instance().state(_shownArt) == WallpaperArt::State::loaded;
}

bool ChatWallpaper::paintsAhead() const { return !window() && isChatBackground() && width() > 0 && height() > 0; }

QImage ChatWallpaper::chatBackground(QSizeF size, qreal dpr) {
  const WallpaperPreset& preset = presetById(_id);
  const QSize pixels(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)));
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6x%7")
                          .arg(preset.id, _accent.id())
                          .arg(_dark)
                          .arg(artReady())
                          .arg(dpr)
                          .arg(pixels.width())
                          .arg(pixels.height());
  QImage background = lastChatBackground(key);
  if (!background.isNull()) return background;
  background = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  background.setDevicePixelRatio(dpr);
  background.fill(Qt::transparent);
  QPainter bp(&background);
  // As the scene graph's painter of an antialiased item paints.
  bp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  paintPresetArea(bp, QRectF(QPointF(0, 0), size), preset, 1.0, 0.42);
  bp.end();
  keepChatBackground(key, background);
  ++_chatBackgroundsPainted;
  return background;
}

void ChatWallpaper::paintAheadLater() {
  if (_paintAheadPending || !paintsAhead()) return;
  _paintAheadPending = true;
  QTimer::singleShot(0, this, [this] {
    _paintAheadPending = false;
    // Once in a window the page paints as it shows; art still loading is painted when it came.
    if (!paintsAhead() || (!_shownArt.isEmpty() && !artReady())) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    chatBackground(QSizeF(width(), height()), screen ? screen->devicePixelRatio() : 1.0);
  });
}

void ChatWallpaper::paint(QPainter* painter) {
  QPainter& p = *painter;
  const QRectF area = boundingRect();
  if (area.isEmpty()) return;
  if (_radius > 0) {
    QPainterPath rounded;
    rounded.addRoundedRect(area, _radius, _radius);
    p.setClipPath(rounded);
  } else {
    p.setClipRect(area, Qt::IntersectClip);
  }
  if (!isCustom()) {
    if (!isChatBackground())
      return paintPresetArea(p, area, presetById(_id), _preview ? 0.55 : 1.0, _preview ? 0.28 : 0.42);
    // Behind a chat: painted once for the choice and the size, then copied by each chat
    // opened with the same.
    p.drawImage(area.topLeft(), chatBackground(area.size(), window() ? window()->effectiveDevicePixelRatio() : 1.0));
    return;
  }
  if (_custom.isNull()) {
    // An unreadable picture shows the fallback preset at chat size.
    paintPresetArea(p, area, wallpaperPresets().front(), 1.0, 0.42);
  } else {
    // Scaled to cover the area, the overflow cut off evenly.
    const QSizeF img = _custom.size();
    const double s = std::max(area.width() / img.width(), area.height() / img.height());
    const QSizeF drawn = img * s;
    const QRectF target(area.center().x() - drawn.width() / 2, area.center().y() - drawn.height() / 2, drawn.width(),
                        drawn.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, _custom);
  }
  const double d = customDimAlpha(_dim, _dark);
  if (d > 0) p.fillRect(area, QColor(0, 0, 0, static_cast<int>(std::lround(d * 255))));
}

}  // namespace orlind::app
