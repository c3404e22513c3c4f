/*
 * Drives AppearanceNotifier against a preference store opened in a temporary folder. The reading
 * tests put raw strings under the store's keys and build a new notifier over them; the writing
 * tests call setters, then look at the stored JSON, the changed signal and a second notifier,
 * which must equal the first. A chat without a wallpaper of its own falls back to the one of all
 * chats, which is how the removals are checked. The import test works on plain files through a
 * static function.
 */
#include "design/appearance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <tuple>

#include "shell/shared_preferences.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

class Appearance : public ::testing::Test {
 protected:
  void SetUp() override { prefs = orlind::testing::openTestPreferences(dir); }
  void TearDown() override { SharedPreferences::resetForTests(); }
  // Declared before prefs, so the folder is made first and is deleted after this pointer to the
  // store is gone.
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
};

TEST_F(Appearance, DefaultsAndStoredValuesOfEveryShape) {
  {
    // Nothing is stored yet, so this notifier shows the defaults; the block ends it before the
    // strings below are written.
    AppearanceNotifier n(prefs);
    EXPECT_EQ(n.value().accent, OrlindAccent::teal);
    EXPECT_TRUE(n.value().animations);
    EXPECT_EQ(n.value().wallpaper, WallpaperChoice{});
    EXPECT_EQ(n.value().wallpaper.id, "sci_astronomy");
    EXPECT_TRUE(n.value().chatWallpapers.isEmpty());
  }
  struct Case {
    const char* stored;
    QString id;
    bool custom;
  };
  // A wrongly typed field costs the whole choice: ocean with a string as blur reads as the default
  // sci_astronomy. The id custom survives without a path, but isCustom() is then false, so the id
  // alone does not tell that there is a photo.
  for (const Case& c : std::vector<Case>{{R"({"id":"no_such_preset"})", "sci_astronomy", false},
                                         {R"({"id":"custom"})", "custom", false},
                                         {R"({"id":"custom","path":"/p/wp_1.jpg","dim":1})", "custom", true},
                                         {R"({"id":"ocean","blur":"3"})", "sci_astronomy", false},
                                         {R"({"id":7})", "sci_astronomy", false},
                                         {R"(["ocean"])", "sci_astronomy", false},
                                         {R"({"id":"ocean",)", "sci_astronomy", false},
                                         {R"({"id":"ocean"})", "ocean", false}}) {
    prefs->setString("appearance_wallpaper", c.stored);
    AppearanceNotifier n(prefs);
    EXPECT_EQ(n.value().wallpaper.id, c.id) << c.stored;
    EXPECT_EQ(n.value().wallpaper.isCustom(), c.custom) << c.stored;
  }
  // Per chat: an unknown id drops only its entry; a wrongly typed field ends the reading.
  prefs->setString("appearance_chat_wallpapers",
                   R"({"a":{"id":"mint"},"b":{"id":"nope"},"c":{"id":"sky"},"d":{"id":"sand","blur":"x"},"e":{"id":"plain"}})");
  prefs->setString("appearance_accent", "violet");
  prefs->setBool("appearance_animations", false);
  AppearanceNotifier n(prefs);
  // The unknown id of b costs b alone, since c after it is kept. The string blur of d stops the
  // reading, so d and e are missing while a and c stay.
  EXPECT_EQ(n.value().chatWallpapers.keys(), (QStringList{"a", "c"}));
  EXPECT_EQ(n.value().accent, OrlindAccent::violet);
  EXPECT_FALSE(n.value().animations);
  prefs->setString("appearance_chat_wallpapers", "not json");
  prefs->setString("appearance_accent", "purple");
  // Unreadable JSON gives an empty map and an unknown accent name gives teal; neither keeps what
  // the earlier notifier held.
  AppearanceNotifier broken(prefs);
  EXPECT_TRUE(broken.value().chatWallpapers.isEmpty());
  EXPECT_EQ(broken.value().accent, OrlindAccent::teal);
}

TEST_F(Appearance, SettersStoreAndRoundTrip) {
  AppearanceNotifier n(prefs);
  QSignalSpy changed(&n, &AppearanceNotifier::changed);
  n.setWallpaper(WallpaperChoice{"travel", std::nullopt, 0, 0});
  // A missing path and zero blur and dim are left out of the stored JSON.
  EXPECT_EQ(prefs->getString("appearance_wallpaper"), R"({"id":"travel"})");
  const WallpaperChoice custom{"custom", QString("/s/wallpapers/wp_5.jpg"), 0, 0.1};
  n.setChatWallpaper("g:1", custom);
  n.setChatWallpaper("u2", WallpaperChoice{"mint", std::nullopt, 0, 0});
  n.setChatWallpaper("u2", std::nullopt);
  n.setAccent(OrlindAccent::amber);
  n.setAnimations(false);
  // One signal for each setter call above: one wallpaper, three chat calls (the removal counts
  // too), accent and animations.
  EXPECT_EQ(changed.count(), 6);
  EXPECT_EQ(n.value().wallpaperFor("u2").id, "travel");
  EXPECT_EQ(n.value().wallpaperFor("g:1"), custom);
  // An absent argument keeps the old value: blur becomes 2.5, dim stays 0.1.
  EXPECT_EQ(custom.copyWith(2.5, std::nullopt), (WallpaperChoice{"custom", custom.path, 2.5, 0.1}));

  AppearanceNotifier again(prefs);
  EXPECT_EQ(again.value(), n.value());
  EXPECT_FALSE(QJsonDocument::fromJson(prefs->getString("appearance_chat_wallpapers")->toUtf8()).object().contains("u2"));
  EXPECT_TRUE(motionEnabled(again.value(), false) == false);
  // The second argument set to true stops motion even when the settings allow animations.
  EXPECT_FALSE(motionEnabled(AppearanceSettings{}, true));
  EXPECT_TRUE(motionEnabled(AppearanceSettings{}, false));
}

// What the per-chat sheet calls: a preset for one chat, "" back to the wallpaper of all
// chats, and blur and darkening only for the chat's own photo, clamped; no other chat moves.
TEST_F(Appearance, OneChatsOwnWallpaperIsSetTunedAndTakenAway) {
  AppearanceNotifier n(prefs);
  n.setWallpaper(WallpaperChoice{"ocean", std::nullopt, 0, 0});
  const WallpaperChoice photo{"custom", QString("/s/wallpapers/wp_7.png"), 0, 0.1};
  n.setChatWallpaper("u-b", photo);
  // The spy starts after the two setup calls, so they are not in the count below.
  QSignalSpy changed(&n, &AppearanceNotifier::changed);
  n.setChatWallpaperId("u-a", "sci_math");
  EXPECT_EQ(n.value().wallpaperFor("u-a"), (WallpaperChoice{"sci_math", std::nullopt, 0, 0}));
  // The id custom is refused here because this call has no path to go with it.
  for (const char* ignored : {"no_such_preset", "custom"}) n.setChatWallpaperId("u-a", ignored);
  n.setChatWallpaperId("", "mint");
  n.setChatWallpaperBlur("u-a", 5);  // a preset has no blur
  n.setChatWallpaperId("u-c", "");   // nothing of its own to take away
  // The one signal comes from sci_math. The two refused ids, the empty chat id, the blur on a
  // preset and the removal for u-c change nothing and stay silent.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(n.value().wallpaperFor("u-a").id, "sci_math");
  EXPECT_FALSE(n.value().chatWallpapers.contains(""));

  // Blur is held to 0..20 and dim to 0..0.7, so 25 and 0.9 are stored as 20 and 0.7.
  const std::tuple<double, double, double, double> moves[] = {
      // blur, dim asked -> stored
      {7, 0.35, 7, 0.35},
      {25, 0.9, 20, 0.7},
      {-1, -0.2, 0, 0},
  };
  for (const auto& [blur, dim, wantBlur, wantDim] : moves) {
    n.setChatWallpaperBlur("u-b", blur);
    n.setChatWallpaperDim("u-b", dim);
    EXPECT_EQ(n.value().wallpaperFor("u-b"), photo.copyWith(wantBlur, wantDim)) << blur << " " << dim;
  }
  n.setChatWallpaperDim("u-b", std::nan(""));
  // NaN equals no number, itself included, so this fails if it ever reaches the stored dim.
  EXPECT_EQ(n.value().wallpaperFor("u-b").dim, 0);
  EXPECT_EQ(n.value().wallpaper, (WallpaperChoice{"ocean", std::nullopt, 0, 0}));

  n.setChatWallpaperId("u-a", "");
  EXPECT_EQ(n.value().wallpaperFor("u-a").id, "ocean");
  const QJsonObject stored =
      QJsonDocument::fromJson(prefs->getString("appearance_chat_wallpapers")->toUtf8()).object();
  // Taking a wallpaper away deletes the chat's key instead of storing an empty choice, and u-c
  // never got one.
  EXPECT_EQ(stored.keys(), QStringList{"u-b"});
  EXPECT_EQ(AppearanceNotifier(prefs).value(), n.value());
}

TEST_F(Appearance, ImportCopiesUnderANewName) {
  QTemporaryDir support;
  // The dot in the folder name is on purpose: the extension must come from the file name, so
  // a.b/noext counts as having none and its copy gets .jpg.
  QDir(dir.path()).mkpath("a.b");
  for (const auto& [name, ext] : {std::pair{"photo.png", ".png"}, std::pair{"a.b/noext", ".jpg"}}) {
    const QString src = dir.path() + "/" + name;
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("picture");
    // Closing flushes the bytes to disk before the import reads them.
    f.close();
    const auto got = AppearanceNotifier::importImage(src, support.path(), 1734567890123);
    ASSERT_TRUE(got) << got.error().toStdString();
    EXPECT_EQ(*got, support.path() + "/wallpapers/wp_1734567890123" + ext);
    EXPECT_TRUE(QFile::exists(src));
    QFile copy(*got);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "picture");
    QFile::remove(*got);
  }
  EXPECT_FALSE(AppearanceNotifier::importImage(dir.path() + "/missing.png", support.path(), 1));
  // photo.png still exists from the loop, so it is the empty target folder that makes this import
  // fail.
  EXPECT_FALSE(AppearanceNotifier::importImage(dir.path() + "/photo.png", "", 1));
}

}  // namespace
}  // namespace orlind::app
