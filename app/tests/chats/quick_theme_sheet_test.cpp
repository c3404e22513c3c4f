// The theme and wallpaper sheet a conversation opens from its menu, on the real
// conversation page: the brightness for the whole app (stored, read back after a restart),
// the wallpaper tiles for all chats or this chat alone, the photo tile, and the way on to
// the appearance page.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "chat_page_screen.h"
#include "core/settings.h"
#include "design/appearance.h"

namespace orlind::app {
namespace {

const QString kDemo = FakeMessagingRepository::kDemoUserId;

class QuickThemeSheet : public testing::ChatPageScreen {
 protected:
  AppearanceNotifier& appearance() { return _scope.read(appearanceProvider); }
  QString painted() { return item("chat-page-wallpaper")->property("wallpaperId").toString(); }
  QStringList storedChats() {
    return QJsonDocument::fromJson(_prefs->getString("appearance_chat_wallpapers").value_or("{}").toUtf8())
        .object()
        .keys();
  }
  bool selected(const QString& name) { return item(name) && item(name)->property("selected").toBool(); }
  static QQuickItem* within(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* c : root->childItems())
      if (QQuickItem* hit = within(c, name)) return hit;
    return nullptr;
  }
  // The tiles of the strip in their order.
  QStringList tiles() {
    QStringList out;
    QQuickItem* row = within(item("quick-wallpaper-strip"), "quick-wallpaper-plain")->parentItem();
    for (QQuickItem* c : row->childItems())
      if (c->objectName().startsWith("quick-wallpaper-")) out << c->objectName().mid(16);
    return out;
  }
  QStringList selectedTiles() {
    QStringList out;
    for (const QString& t : tiles())
      if (selected("quick-wallpaper-" + t)) out << t;
    return out;
  }
  void openSheet(int width = 420) {
    open(width, "/chats/" + kDemo);
    ASSERT_TRUE(shows("composer"));
    clickSettled("chat-menu");
    clickSettled("chat-appearance");
    ASSERT_TRUE(shows("quick-theme-sheet"));
    ASSERT_TRUE(gone("chat-menu-popup"));
  }
  // Scrolls the strip to a tile, then taps it.
  void tapTile(const QString& id) {
    QQuickItem* strip = item("quick-wallpaper-strip");
    QQuickItem* tile = within(strip, "quick-wallpaper-" + id);
    ASSERT_NE(tile, nullptr) << id.toStdString();
    strip->setProperty("contentX", std::max(0.0, tile->x()));
    clickSettled("quick-wallpaper-" + id);
  }
  bool darkWindow() { return _harness->find("app-root")->property("color").value<QColor>().lightness() < 80; }
  // Waits until the window has settled in the given brightness.
  void settled(bool dark) {
    QColor last;
    int still = 0;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      const QColor root = _harness->find("app-root")->property("color").value<QColor>();
      still = root == last && darkWindow() == dark ? still + 1 : 0;
      last = root;
      return still >= 3;
    }));
  }
};

TEST_F(QuickThemeSheet, ABrightnessChoiceChangesTheWholeAppAtOnceAndIsStored) {
  repo().receive(kDemo, "hi");
  openSheet();
  EXPECT_EQ(item("quick-theme-title")->property("text").toString(), "Theme and wallpaper");
  // The device's brightness is the choice to start with; exactly one segment is selected.
  EXPECT_TRUE(selected("quick-theme-system"));
  EXPECT_FALSE(selected("quick-theme-light"));
  EXPECT_FALSE(selected("quick-theme-dark"));

  struct Case {
    const char* segment;
    ThemeMode mode;
    const char* stored;
    bool dark;
  };
  for (const Case& c : {Case{"quick-theme-dark", ThemeMode::Dark, "dark", true},
                        Case{"quick-theme-light", ThemeMode::Light, "light", false},
                        Case{"quick-theme-system", ThemeMode::System, "system", false}}) {
    SCOPED_TRACE(c.segment);
    clickSettled(c.segment);
    EXPECT_TRUE(selected(c.segment));
    EXPECT_EQ(_scope.read(settingsProvider).value().themeMode, c.mode);
    EXPECT_EQ(_prefs->getString("theme_mode").value_or(""), c.stored);
    // A restart reads the same choice back.
    EXPECT_EQ(SettingsNotifier(_prefs).value().themeMode, c.mode);
    settled(c.dark);
    EXPECT_TRUE(shows("quick-theme-sheet"));  // the sheet stays open for the next choice
  }
  for (const bool dark : {false, true}) {
    clickSettled(dark ? "quick-theme-dark" : "quick-theme-light");
    settled(dark);
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "quick_theme_sheet_dark" : "quick_theme_sheet_light",
                                         {"quick-theme-title", "quick-theme-mode", "quick-wallpaper-strip",
                                          "quick-wallpaper-scope", "quick-theme-all-settings"}));
  }
}

TEST_F(QuickThemeSheet, TilesChangeAllChatsOrThisChatAsTheScopeSays) {
  repo().receive(kDemo, "hi");
  repo().receive("u-bob", "yo");
  openSheet();
  EXPECT_EQ(tiles(), appearance().wallpaperPresetList());
  EXPECT_EQ(tiles().size(), 19);
  EXPECT_EQ(item("quick-wallpaper-sci_code")->property("label").toString(), "Code and engineering");
  EXPECT_EQ(selectedTiles(), QStringList{"sci_astronomy"});

  // Without a wallpaper of its own the chat follows all chats: a tile changes them all.
  EXPECT_TRUE(selected("quick-scope-all"));
  EXPECT_FALSE(selected("quick-scope-chat"));
  tapTile("sunset");
  EXPECT_EQ(appearance().value().wallpaper.id, "sunset");
  EXPECT_EQ(appearance().value().wallpaperFor("u-bob").id, "sunset");
  EXPECT_EQ(painted(), "sunset");
  EXPECT_EQ(selectedTiles(), QStringList{"sunset"});
  EXPECT_TRUE(storedChats().isEmpty());

  // "This chat" gives the chat its own copy: nothing changes on screen, later taps stay here.
  clickSettled("quick-scope-chat");
  EXPECT_TRUE(selected("quick-scope-chat"));
  EXPECT_FALSE(selected("quick-scope-all"));
  EXPECT_EQ(storedChats(), QStringList{kDemo});
  EXPECT_EQ(painted(), "sunset");
  tapTile("ocean");
  EXPECT_EQ(painted(), "ocean");
  EXPECT_EQ(selectedTiles(), QStringList{"ocean"});
  EXPECT_EQ(appearance().value().wallpaper.id, "sunset");
  EXPECT_EQ(appearance().value().wallpaperFor("u-bob").id, "sunset");
  // Choosing the selected scope again keeps the chat's own wallpaper.
  clickSettled("quick-scope-chat");
  EXPECT_EQ(appearance().value().wallpaperFor(kDemo).id, "ocean");
  {
    const AppearanceNotifier restarted(_prefs);
    EXPECT_EQ(restarted.value().wallpaperFor(kDemo).id, "ocean");
    EXPECT_EQ(restarted.value().wallpaper.id, "sunset");
  }
  for (const bool dark : {false, true}) {
    _scope.read(settingsProvider).setThemeModeByName(dark ? "dark" : "light");
    settled(dark);
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "quick_theme_this_chat_dark" : "quick_theme_this_chat_light",
                                         {"quick-scope-chat", "quick-wallpaper-ocean"}));
  }

  // "All chats" takes the chat's own wallpaper away again.
  clickSettled("quick-scope-all");
  EXPECT_TRUE(selected("quick-scope-all"));
  EXPECT_FALSE(selected("quick-scope-chat"));
  EXPECT_EQ(painted(), "sunset");
  EXPECT_TRUE(storedChats().isEmpty());
  EXPECT_EQ(selectedTiles(), QStringList{"sunset"});
}

TEST_F(QuickThemeSheet, AnOwnPhotoLeadsTheStripAndThisChatCopiesItWhole) {
  repo().receive(kDemo, "hi");
  // An id of "custom" without a picture is no photo: no photo tile, no tile selected.
  appearance().setWallpaper(WallpaperChoice{"custom", std::nullopt, 0, 0});
  openSheet();
  EXPECT_EQ(tiles().size(), 19);
  EXPECT_FALSE(tiles().contains("custom"));
  EXPECT_TRUE(selectedTiles().isEmpty());

  const WallpaperChoice photo{"custom", QStringLiteral("/nowhere/wp_1.jpg"), 6, 0.3};
  appearance().setWallpaper(photo);
  ASSERT_TRUE(shows("quick-wallpaper-custom"));
  EXPECT_EQ(tiles().first(), "custom");
  EXPECT_EQ(tiles().size(), 20);
  EXPECT_EQ(selectedTiles(), QStringList{"custom"});
  EXPECT_EQ(item("quick-wallpaper-custom")->property("label").toString(), "Your photo");
  QQuickItem* preview = within(item("quick-wallpaper-custom"), "wallpaper-tile-preview");
  EXPECT_EQ(preview->property("blur").toDouble(), 6);
  EXPECT_DOUBLE_EQ(preview->property("dim").toDouble(), 0.3);

  // The photo tile is the present wallpaper: tapping it changes nothing.
  tapTile("custom");
  EXPECT_EQ(appearance().value().wallpaper, photo);
  EXPECT_TRUE(storedChats().isEmpty());

  clickSettled("quick-scope-chat");
  EXPECT_EQ(appearance().value().wallpaperFor(kDemo), photo);
  // A preset for this chat drops the photo's blur and darkening.
  tapTile("mint");
  EXPECT_EQ(appearance().value().wallpaperFor(kDemo), (WallpaperChoice{"mint", std::nullopt, 0, 0}));
  EXPECT_EQ(appearance().value().wallpaper, photo);
  EXPECT_EQ(selectedTiles(), QStringList{"mint"});
  EXPECT_FALSE(tiles().contains("custom"));
}

TEST_F(QuickThemeSheet, AllSettingsClosesTheSheetBeforeTheAppearancePageOpens) {
  repo().receive(kDemo, "hi");
  openSheet();
  const int before = router().pages()->rowCount();
  bool pageWhileOpen = false;
  clickSettled("quick-theme-all-settings");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    const bool sheetShown = item("quick-theme-sheet") && item("quick-theme-sheet")->isVisible();
    if (sheetShown && router().pages()->rowCount() > before) pageWhileOpen = true;
    return !sheetShown && router().pages()->rowCount() > before;
  }));
  EXPECT_FALSE(pageWhileOpen);
  EXPECT_TRUE(shows("appearance-page"));
}

TEST_F(QuickThemeSheet, TilesGrowUnderThePointerAlsoWithAnimationsOff) {
  repo().receive(kDemo, "hi");
  appearance().setAnimations(false);
  openSheet();
  QQuickItem* tile = item("quick-wallpaper-sci_geometry");
  QQuickItem* frame = within(tile, "wallpaper-tile-frame");
  EXPECT_EQ(frame->scale(), 1.0);
  const QPoint over = tile->mapToScene(QPointF(tile->width() / 2, 40)).toPoint();
  QTest::mouseMove(_harness->window(), over);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return frame->scale() > 1.039; }));
  EXPECT_TRUE(tile->property("pointerOver").toBool());
  const QPoint away = item("quick-theme-title")->mapToScene(QPointF(4, 4)).toPoint();
  QTest::mouseMove(_harness->window(), away);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return frame->scale() == 1.0; }));
  EXPECT_FALSE(tile->property("pointerOver").toBool());
}

}  // namespace
}  // namespace orlind::app
