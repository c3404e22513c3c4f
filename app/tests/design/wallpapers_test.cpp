#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "shell/shared_preferences.h"
#include "design/appearance.h"
#include "design/custom_wallpaper.h"
#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "design/wallpapers.h"
#include "harness/image_checks.h"
#include "harness/notify_checks.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

QImage painted(const std::function<void(QPainter&, const QRectF&)>& paint, QSize size = {400, 400}) {
  QImage img(size, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  paint(p, QRectF(QPointF(0, 0), size));
  return img;
}

TEST(Wallpapers, PresetsAndTheirLookup) {
  const auto& presets = wallpaperPresets();
  ASSERT_EQ(presets.size(), 19u);
  // The painter and the stored choice know the same ids, in the same order.
  QStringList ids;
  for (const auto& p : presets) ids << p.id;
  EXPECT_EQ(ids, wallpaperPresetIds());
  for (const QString& id : {QString("no_such"), QString("custom"), QString()}) {
    EXPECT_EQ(presetById(id).id, "sci_astronomy") << id.toStdString();
  }
  EXPECT_EQ(presetById("lavender").nameKey, "wallpaperLavender");
  EXPECT_EQ(doodleGlyphNames().size(), 32);
  EXPECT_EQ(wallpaperArtPath(presetById("travel"), true), ":/assets/art/wallpapers/travel_dark.svg");
  EXPECT_EQ(wallpaperArtPath(presetById("travel"), false), ":/assets/art/wallpapers/travel.svg");
}

TEST(Wallpapers, TheChoiceAChatPaints) {
  QTemporaryDir dir;
  AppearanceNotifier appearance(orlind::testing::openTestPreferences(dir));
  appearance.setWallpaperId("ocean");
  WallpaperChoice own;
  own.id = "custom";
  own.path = "/pictures/wp_1.jpg";
  own.dim = 0.1;
  appearance.setChatWallpaper("u1", own);
  EXPECT_EQ(appearance.wallpaperFor("u2").value("id").toString(), "ocean");
  const QVariantMap u1 = appearance.wallpaperFor("u1");
  EXPECT_EQ(u1.value("id").toString(), "custom");
  EXPECT_EQ(u1.value("path").toString(), "/pictures/wp_1.jpg");
  EXPECT_DOUBLE_EQ(u1.value("dim").toDouble(), 0.1);
  SharedPreferences::resetForTests();
}

TEST(Wallpapers, ColoursAndInk) {
  const OrlindAccent coral = OrlindAccent::fromId(QString("coral"));
  ASSERT_EQ(coral.seed(), 0xFFE8590Cu);
  struct Case {
    const char* id;
    bool dark;
    std::vector<QRgb> colors;
    QRgb ink;
  };
  const Case cases[] = {
      {"doodles", false, {0xFFF2E1D5, 0xFFF0C8B0}, 0x29E8590C},
      {"doodles", true, {0xFF211B19, 0xFF402517}, 0x13FFFFFF},
      {"sunset", false, {0xFFFFD3A5, 0xFFFFA8A8, 0xFFD6A4FF}, 0},
      {"plain", true, {0xFF0E161B}, 0x13FFFFFF},
      // Untinted light ink: the last colour half way and more to black.
      {"mint", false, {0xFFD9F2E6}, (0x29u << 24) | (mixArgb(0xFFD9F2E6, 0xFF000000, 0.55) & 0xFFFFFF)},
  };
  for (const auto& c : cases) {
    const auto& p = presetById(c.id);
    EXPECT_EQ(p.colors(c.dark, coral), c.colors) << c.id << c.dark;
    if (c.ink) {
      EXPECT_EQ(p.ink(c.dark, coral), c.ink) << c.id << c.dark;
    }
  }
  EXPECT_EQ(mixArgb(0xFF000000, 0xFFFFFFFF, 0.5), 0xFF808080u);
}

TEST(Wallpapers, PaintingPresetsWithoutArt) {
  const OrlindAccent teal;
  auto paintPreset = [&](const char* id, bool dark, double scale, QSize size = {400, 400}) {
    return painted([&](QPainter& p, const QRectF& r) { paintPresetWallpaper(p, r, presetById(id), dark, teal, scale); },
                   size);
  };
  const QImage mint = paintPreset("mint", false, 1.0);
  EXPECT_EQ(mint.pixel(0, 0), 0xFFD9F2E6u);
  EXPECT_EQ(mint.pixel(399, 399), 0xFFD9F2E6u);
  EXPECT_EQ(paintPreset("plain", true, 1.0).pixel(200, 200), 0xFF0E161Bu);
  // Three stops from the top-left corner to the bottom-right one.
  const QImage sunset = paintPreset("sunset", false, 1.0);
  EXPECT_LE(std::abs(qRed(sunset.pixel(0, 0)) - 0xFF), 2);
  EXPECT_LE(std::abs(qGreen(sunset.pixel(0, 0)) - 0xD3), 2);
  EXPECT_LE(std::abs(qRed(sunset.pixel(399, 399)) - 0xD6), 2);
  EXPECT_LE(std::abs(qGreen(sunset.pixel(200, 200)) - 0xA8), 3);

  // The doodle pattern repeats every 320 px behind a chat and every 176 px in a preview.
  for (const auto& [scale, period] : {std::pair{1.0, 320}, std::pair{0.55, 176}}) {
    const QImage img = paintPreset("doodles", false, scale, {period * 2 + 10, 60});
    // A flat colour would repeat too; the glyphs must be there.
    bool inked = false;
    for (int x = 0; x < period && !inked; ++x) {
      for (int y = 0; y < 60 && !inked; ++y) inked = img.pixel(x, y) != img.pixel(0, 0);
    }
    EXPECT_TRUE(inked) << scale;
    // Compare one tile with the next, on a flat colour so the gradient does not differ.
    const QImage flat = painted(
        [&](QPainter& p, const QRectF& r) {
          WallpaperPreset p2 = presetById("doodles");
          p2.accentTinted = false;
          p2.light = {0xFFFFFFFF};
          paintPresetWallpaper(p, r, p2, false, teal, scale);
        },
        {period * 2, 60});
    EXPECT_EQ(flat.copy(0, 0, period, 60), flat.copy(period, 0, period, 60)) << scale;
  }
  // The tile is recorded once per preset and ink.
  EXPECT_EQ(&doodleTile("doodles", 0x29E8590C), &doodleTile("doodles", 0x29E8590C));
}

TEST(Wallpapers, ArtIsLoadedOncePerPathAndAFailureIsKept) {
  auto& art = WallpaperArt::instance();
  // A copy of a drawing that no view has asked for yet.
  QTemporaryDir copies;
  const QString light = copies.filePath("geometry.svg");
  ASSERT_TRUE(QFile::copy(wallpaperArtPath(presetById("sci_geometry"), false), light));
  EXPECT_EQ(art.picture(light), nullptr);  // the first ask starts the load
  EXPECT_EQ(art.state(light), WallpaperArt::State::loading);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return art.state(light) == WallpaperArt::State::loaded; }));
  QSizeF size;
  const QPicture* pic = art.picture(light, &size);
  ASSERT_NE(pic, nullptr);
  EXPECT_FALSE(size.isEmpty());
  EXPECT_EQ(art.picture(light), pic);

  // Every one of the 18 drawings loads.
  for (const auto& p : wallpaperPresets()) {
    if (p.art.isEmpty()) continue;
    for (bool d : {false, true}) art.picture(wallpaperArtPath(p, d));
  }
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    for (const auto& p : wallpaperPresets()) {
      if (p.art.isEmpty()) continue;
      for (bool d : {false, true}) {
        if (art.state(wallpaperArtPath(p, d)) == WallpaperArt::State::loading) return false;
      }
    }
    return true;
  }));
  for (const auto& p : wallpaperPresets()) {
    if (p.art.isEmpty()) continue;
    for (bool d : {false, true}) {
      EXPECT_EQ(art.state(wallpaperArtPath(p, d)), WallpaperArt::State::loaded) << p.id.toStdString() << d;
    }
  }

  // A missing or broken drawing fails once and stays failed.
  QTemporaryDir dir;
  const QString broken = dir.filePath("broken.svg");
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<svg xmlns=\"http://www.w3.org/2000/svg\"><g><unclosed");
  f.close();
  for (const QString& path : {broken, QString(":/assets/art/wallpapers/none.svg")}) {
    EXPECT_EQ(art.picture(path), nullptr);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return art.state(path) != WallpaperArt::State::loading; }));
    EXPECT_EQ(art.state(path), WallpaperArt::State::failed) << path.toStdString();
    EXPECT_EQ(art.picture(path), nullptr);
    EXPECT_EQ(art.state(path), WallpaperArt::State::failed);
  }

  // Painting the drawing: the gradient alone without it, tiles through the matrix with it.
  const auto& preset = presetById("sci_geometry");
  const QImage bare = painted([&](QPainter& p, const QRectF& r) {
    paintArtWallpaper(p, r, preset, false, nullptr, {}, 0.42, 1.0);
  });
  const QImage tiled = painted([&](QPainter& p, const QRectF& r) {
    paintArtWallpaper(p, r, preset, false, pic, size, 0.42, 1.0);
  });
  EXPECT_NE(bare, tiled);
}

TEST(Wallpapers, CustomPictureRules) {
  struct Width {
    QSizeF window;
    qreal dpr;
    int want;
  };
  for (const auto& c : {Width{{1000, 700}, 2, 2000}, Width{{1000, 700}, 3, 2400}, Width{{200, 100}, 1, 320},
                        Width{{700, 1000}, 1, 1000}}) {
    EXPECT_EQ(customDecodeWidth(c.window, c.dpr), c.want);
  }
  EXPECT_DOUBLE_EQ(customDimAlpha(0, false), 0);
  EXPECT_DOUBLE_EQ(customDimAlpha(0, true), 0.15);
  EXPECT_DOUBLE_EQ(customDimAlpha(0.8, true), 0.85);
  EXPECT_DOUBLE_EQ(customDimAlpha(-1, false), 0);

  QTemporaryDir dir;
  QImage wide(400, 200, QImage::Format_RGB32);
  wide.fill(Qt::red);
  ASSERT_TRUE(wide.save(dir.filePath("wide.png")));
  const QImage decoded = decodeCustomWallpaper(dir.filePath("wide.png"), 800);
  EXPECT_EQ(decoded.size(), QSize(800, 400));
  // A very tall picture is decoded narrower instead of at a huge height.
  QImage tall(10, 4000, QImage::Format_RGB32);
  tall.fill(Qt::blue);
  ASSERT_TRUE(tall.save(dir.filePath("tall.png")));
  EXPECT_LE(decodeCustomWallpaper(dir.filePath("tall.png"), 2400).height(), 9600);

  // Whatever the file holds, a bad one decodes to nothing.
  QByteArray png;
  {
    QFile f(dir.filePath("wide.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    png = f.readAll();
  }
  // A header that claims a picture of 60000 x 60000 pixels.
  QByteArray huge = png.left(33);
  huge[16] = 0; huge[17] = 0; huge[18] = char(0xEA); huge[19] = 0x60;
  huge[20] = 0; huge[21] = 0; huge[22] = char(0xEA); huge[23] = 0x60;
  // With a good checksum, so that only the size is wrong.
  {
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
      crc ^= static_cast<quint8>(huge[i]);
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) huge[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
  }
  const std::pair<const char*, QByteArray> bad[] = {
      {"text.png", "not a picture"}, {"empty.png", {}}, {"cut.png", png.left(png.size() / 2)}, {"huge.png", huge}};
  for (const auto& [name, bytes] : bad) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    EXPECT_TRUE(decodeCustomWallpaper(dir.filePath(name), 800).isNull()) << name;
  }
  EXPECT_TRUE(decodeCustomWallpaper(dir.filePath("missing.png"), 800).isNull());
  EXPECT_TRUE(decodeCustomWallpaper(dir.path(), 800).isNull());
}

TEST(Wallpapers, GaussianBlur) {
  QImage dot(21, 21, QImage::Format_ARGB32_Premultiplied);
  dot.fill(Qt::black);
  dot.setPixel(10, 10, 0xFFFFFFFF);
  EXPECT_EQ(gaussianBlurred(dot, 0), dot);
  const QImage spread = gaussianBlurred(dot, 2);
  EXPECT_LT(qRed(spread.pixel(10, 10)), 255);
  EXPECT_GT(qRed(spread.pixel(12, 10)), 0);
  EXPECT_EQ(qRed(spread.pixel(12, 10)), qRed(spread.pixel(8, 10)));
  // Mirrored edges keep a flat picture flat, up to its borders, also for a wide blur.
  QImage flat(6, 4, QImage::Format_ARGB32_Premultiplied);
  flat.fill(0xFF336699);
  const QImage out = gaussianBlurred(flat, 5);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(out.pixel(x, y), 0xFF336699u) << x << "," << y;
  }
}

// Each property of the view announces itself alone, and only when its value
// changed; the key follows the id and the path.
TEST(Wallpapers, ViewPropertiesSignalOnlyTheirOwnChange) {
  using orlind::testing::propertiesNotifiedBy;
  // The fallback's drawings, light and dark, loaded first, so the view shows them at once
  // (the steps turn the dark theme on before the custom picture falls back).
  for (const bool dark : {false, true}) {
    const QString astronomy = wallpaperArtPath(presetById("sci_astronomy"), dark);
    WallpaperArt::instance().picture(astronomy);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return WallpaperArt::instance().state(astronomy) == WallpaperArt::State::loaded; }));
  }
  ChatWallpaper view;
  ASSERT_TRUE(view.artShown());
  struct Step {
    const char* property;
    QVariant value;
    std::vector<std::string> want;
  };
  const Step steps[] = {
      {"wallpaperId", "ocean", {"artShown", "key", "wallpaperId"}},
      {"wallpaperId", "ocean", {}},
      {"blur", 4.0, {"blur"}},
      {"dim", 0.3, {"dim"}},
      {"accent", "coral", {"accent"}},
      {"accent", "coral", {}},
      {"preview", true, {"preview"}},
      {"dark", true, {"dark"}},
      {"radius", 10.0, {"radius"}},
      {"radius", 10.0, {}},
      {"path", "/pictures/a.jpg", {"path"}},  // not custom yet: the key stays
      // A custom picture that does not read shows the fallback's drawing.
      {"wallpaperId", "custom", {"artShown", "key", "wallpaperId"}},
      {"path", "/pictures/b.jpg", {"path"}},
      {"path", "", {"key", "path"}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(propertiesNotifiedBy(&view, [&] { view.setProperty(s.property, s.value); }, &ChatWallpaper::staticMetaObject),
              s.want)
        << s.property << " = " << s.value.toString().toStdString();
  }
}

// The view: what it paints for each kind of choice, in light and dark.
TEST(Wallpapers, ViewInLightAndDark) {
  QTemporaryDir dir;
  QImage photo(300, 200, QImage::Format_RGB32);
  photo.fill(0xFFFFFFFF);
  ASSERT_TRUE(photo.save(dir.filePath("photo.png")));
  QFile junk(dir.filePath("junk.jpg"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("junk");
  junk.close();

  QmlHarness harness;
  OrlindTheme* theme = designThemeFor(*harness.window()->engine());
  harness.window()->resize(700, 300);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
Row {
    width: 700; height: 300
    required property string photoPath
    required property string junkPath
    Repeater {
        model: [["sci_astronomy", "", 0], ["travel", "", 0], ["doodles", "", 0], ["sunset", "", 0],
                ["custom", photoPath, 0.5], ["custom", junkPath, 0], ["custom", "", 0]]
        ChatWallpaper {
            objectName: "wp-" + index
            width: 100; height: 300
            wallpaperId: modelData[0]
            path: modelData[1]
            dim: modelData[2]
            accent: "coral"
            dark: Theme.dark
        }
    }
})",
                               {{"photoPath", dir.filePath("photo.png")}, {"junkPath", dir.filePath("junk.jpg")}}))
      << harness.error().toStdString();
  auto wp = [&](int i) { return harness.find(QString("wp-%1").arg(i)); };
  EXPECT_EQ(wp(4)->property("key").toString(), "wallpaper-custom");
  EXPECT_EQ(wp(6)->property("key").toString(), "wallpaper-sci_astronomy");  // custom without a path
  EXPECT_EQ(wp(3)->property("key").toString(), "wallpaper-sunset");
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    // Art views show their drawing once it has loaded: the dark one is another file.
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      return wp(0)->property("artShown").toBool() && wp(1)->property("artShown").toBool() &&
             wp(5)->property("artShown").toBool();
    }));
    // The white photo under a 0.5 (0.65 in dark) black layer, once it is made off this thread.
    QImage shot;
    const auto grey = [&] {
      shot = harness.window()->grabWindow();
      const qreal r = shot.devicePixelRatio();
      return qRed(shot.pixel(int(450 * r), int(150 * r)));
    };
    EXPECT_TRUE(QmlHarness::waitFor([&] { return std::abs(grey() - (dark ? 89 : 128)) <= 3; })) << grey();
    const qreal dpr = shot.devicePixelRatio();
    // The unreadable picture shows the astronomy fallback's gradient.
    const QRgb fallback = shot.pixel(int(502 * dpr), int(2 * dpr));
    EXPECT_EQ(dark ? qBlue(fallback) < 0x80 : qBlue(fallback) > 0xC0, true);
    // Wallpapers are faint by design: their drawings stand out only a little.
    const QImage saved(harness.savePng(dark ? "wallpapers-dark" : "wallpapers-light"));
    ASSERT_FALSE(saved.isNull());
    for (int i : {0, 1, 2, 5}) EXPECT_TRUE(orlind::testing::showsItem(saved, wp(i), 1.05)) << i;
  }
}

// A custom picture is read once, off the interface thread, however many views show it and
// however far the blur slider moves.
TEST(Wallpapers, ACustomPictureIsReadOnceOffTheInterfaceThread) {
  QTemporaryDir dir;
  // Black on the left half, white on the right: a blur greys the edge between them.
  QImage photo(600, 400, QImage::Format_RGB32);
  photo.fill(Qt::white);
  {
    QPainter p(&photo);
    p.fillRect(0, 0, 300, 400, Qt::black);
  }
  ASSERT_TRUE(photo.save(dir.filePath("edge.png")));
  QmlHarness harness;
  harness.window()->resize(400, 200);
  const int before = CustomWallpaperImages::decodes();
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
Row {
    id: root
    objectName: "root"
    width: 400; height: 200
    required property string photoPath
    property real blur: 0
    Repeater {
        model: 2
        ChatWallpaper {
            width: 200; height: 200
            wallpaperId: "custom"
            path: root.photoPath
            blur: root.blur
        }
    }
})",
                               {{"photoPath", dir.filePath("edge.png")}}))
      << harness.error().toStdString();
  // The red of the first view's column `x`, at mid height.
  const auto red = [&](int x) {
    const QImage shot = harness.window()->grabWindow();
    const qreal r = shot.devicePixelRatio();
    return qRed(shot.pixel(int(x * r), int(100 * r)));
  };
  ASSERT_TRUE(QmlHarness::waitFor([&] { return red(50) < 20 && red(150) > 235 && red(92) < 20; }));
  for (int step = 1; step <= 30; ++step) harness.find("root")->setProperty("blur", double(step));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return red(92) > 50; })) << red(92);
  EXPECT_EQ(CustomWallpaperImages::decodes() - before, 1);
  EXPECT_EQ(CustomWallpaperImages::decodesOnInterfaceThread(), 0);
}

// The most a colour channel of `shot` differs from the chat background of preset `id` painted
// directly at the shot's size; 256 when its art is not loaded.
int unlikeDirectPainting(const QImage& shot, const QString& id, qreal dpr) {
  const WallpaperPreset& preset = presetById(id);
  QSizeF artSize;
  const QPicture* art = WallpaperArt::instance().picture(wallpaperArtPath(preset, false), &artSize);
  if (!art) return 256;
  const QSizeF size = QSizeF(shot.size()) / dpr;
  QImage direct(shot.size(), QImage::Format_ARGB32);
  direct.setDevicePixelRatio(dpr);
  direct.fill(Qt::transparent);
  {
    QPainter p(&direct);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    paintArtWallpaper(p, QRectF(QPointF(0, 0), size), preset, false, art, artSize, 0.42, dpr);
  }
  int most = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb a = shot.pixel(x, y), b = direct.pixel(x, y);
      most = std::max({most, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }
  return most;
}

// Chat backgrounds of one choice and size are painted once and copied: each shows what painting
// it directly shows, and one given another choice, or the same one again, shows its own.
TEST(Wallpapers, ChatBackgroundsOfOneChoiceShowTheirOwnPainting) {
  QmlHarness harness;
  harness.window()->resize(400, 300);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
Row {
    width: 400; height: 300
    Repeater {
        model: 2
        ChatWallpaper {
            objectName: "wp-" + index
            width: 200; height: 300
            wallpaperId: "sci_astronomy"
        }
    }
})")) << harness.error().toStdString();
  QQuickItem* first = harness.find("wp-0");
  QQuickItem* second = harness.find("wp-1");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return first->property("artShown").toBool() && second->property("artShown").toBool(); }));
  const auto halves = [&] {
    const QImage shot = harness.window()->grabWindow();
    const int w = shot.width() / 2;
    return std::pair{shot.copy(0, 0, w, shot.height()).convertToFormat(QImage::Format_ARGB32),
                     shot.copy(w, 0, w, shot.height()).convertToFormat(QImage::Format_ARGB32)};
  };
  const auto [left, right] = halves();
  EXPECT_EQ(left, right);

  EXPECT_LE(unlikeDirectPainting(left, "sci_astronomy", harness.window()->effectiveDevicePixelRatio()), 2)
      << "the copy shows the painting";

  second->setProperty("wallpaperId", "travel");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return second->property("artShown").toBool(); }));
  const auto [left2, other] = halves();
  EXPECT_EQ(left2, left);
  EXPECT_NE(other, left);
  second->setProperty("wallpaperId", "sci_astronomy");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return halves().second == left; }));
}

// A chat page made ahead stands outside any window: its background is painted then, and the first
// frame that shows it copies that painting.
TEST(Wallpapers, APageMadeAheadPaintsItsBackgroundBeforeItShows) {
  QmlHarness harness;
  harness.window()->resize(240, 320);
  const int before = ChatWallpaper::chatBackgroundsPainted();
  ChatWallpaper ahead;
  ahead.setWallpaperId("travel");
  ahead.setSize(QSizeF(240, 320));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return ChatWallpaper::chatBackgroundsPainted() > before; }));
  EXPECT_TRUE(ahead.artShown()) << "painted ahead once its art is in";
  const int painted = ChatWallpaper::chatBackgroundsPainted();
  EXPECT_EQ(painted, before + 1);

  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
ChatWallpaper { objectName: "shown"; width: 240; height: 320; wallpaperId: "travel" }
)")) << harness.error().toStdString();
  QQuickItem* shown = harness.find("shown");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown->property("artShown").toBool(); }));
  const QImage shot = harness.window()->grabWindow().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(ChatWallpaper::chatBackgroundsPainted(), painted) << "the frame copied the background";
  EXPECT_LE(unlikeDirectPainting(shot, "travel", harness.window()->effectiveDevicePixelRatio()), 2);
}

}  // namespace
}  // namespace orlind::app
