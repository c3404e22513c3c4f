// The settings a conversation reaches, on the real conversation page: a chat's own
// wallpaper from the chat menu's sheet (that chat only, across a restart, back to the
// wallpaper of all chats), the quick sheet of theme and wallpaper (the brightness of the
// whole app, the tiles for all chats or this chat, the way on to the appearance page),
// and the technical log of the team chat (shown where it is offered and until the person
// writes, read by the person before anything goes, one log after one opt-in, whatever the
// person sends: a text, a file).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "chat_page_screen.h"
#include "data/team_account.h"
#include "data/connlog/connection_log.h"
#include "design/appearance.h"
#include "shell/settings.h"
#include "features/profile/image_picker.h"
#include "features/settings/team_feedback.h"

namespace orlind::app {
namespace {

const QString kDemo = FakeMessagingRepository::kDemoUserId;

class ChatPageSettings : public testing::ChatPageScreen {
 protected:
  void SetUp() override {
    ChatPageScreen::SetUp();
    // An own photo and the connection log go under the support folder: keep them in the
    // test's folder.
    _oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", _dir.path().toUtf8());
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor("#3366aa"));
    _photo = _dir.path() + "/photo.png";
    ASSERT_TRUE(picture.save(_photo));
    _scope.overrideWith<ImagePicker>(imagePickerProvider, [this](ProviderScope&) -> std::unique_ptr<ImagePicker> {
      return FixedImagePicker::fromFile(_photo);
    });
  }
  void TearDown() override {
    ChatPageScreen::TearDown();
    if (_oldData.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", _oldData);
  }
  AppearanceNotifier& appearance() { return _scope.read(appearanceProvider); }
  QString painted() { return item("chat-page-wallpaper")->property("wallpaperId").toString(); }
  QStringList storedChats() {
    return QJsonDocument::fromJson(_prefs->getString("appearance_chat_wallpapers").value_or("{}").toUtf8())
        .object()
        .keys();
  }
  bool chosen(const QString& tile) { return item(tile) && item(tile)->property("chosen").toBool(); }
  void openSheet() {
    clickSettled("chat-menu");
    clickSettled("chat-wallpaper");
    ASSERT_TRUE(shows("chat-wallpaper-sheet"));
    ASSERT_TRUE(gone("chat-menu-popup"));
  }
  // A press above the sheet closes it.
  void closeSheet() {
    QTest::mouseClick(_harness->window(), Qt::LeftButton, {}, QPoint(_harness->window()->width() / 2, 10));
    ASSERT_TRUE(gone("chat-wallpaper-sheet"));
  }
  // The texts in a chat, oldest first, once the repository has settled.
  QStringList texts(const QString& chat) {
    std::optional<MessagingResult<std::vector<ChatMessage>>> page;
    repo().listMessages(chat, 50, std::nullopt, [&](auto r) { page = r; });
    EXPECT_TRUE(QmlHarness::waitFor([&] {
      step(kStep);
      return page.has_value();
    }));
    QStringList out;
    if (page && *page)
      for (const ChatMessage& m : **page) out.prepend(m.text);  // the page is newest first
    return out;
  }
  int logsIn(const QString& chat) { return texts(chat).filter("Technical log (attached by the user)").size(); }
  bool optedIn() { return _scope.read(teamLogOptInProvider).value(); }
  // Switches the theme, then waits until the window and `blending` (an item whose colour
  // follows with an animation of its own) hold still.
  // Switches the app's brightness and waits until the window and `blending` have stopped
  // blending into their new colours. "Still" is measured in time, not in polls: on a loaded
  // machine several polls fit between two frames of a colour animation, and a picture taken
  // then shows light text on a half-dark strip.
  void useTheme(bool dark, const QString& blending = "app-root") {
    _scope.read(settingsProvider).setThemeModeByName(dark ? "dark" : "light");
    QColor lastRoot, lastItem;
    QElapsedTimer still;
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
          const QColor root = _harness->find("app-root")->property("color").value<QColor>();
          const QColor own = item(blending)->property("color").value<QColor>();
          if (root != lastRoot || own != lastItem || (root.lightness() < 80) != dark) still.invalidate();
          else if (!still.isValid()) still.start();
          lastRoot = root;
          lastItem = own;
          return still.isValid() && still.elapsed() >= 400;
        },
        std::chrono::seconds(10)));
  }
  QByteArray _oldData;
  QString _photo;
};

TEST_F(ChatPageSettings, AChatsOwnWallpaperPaintsThatChatOnlyAndCanFollowTheOthersAgain) {
  repo().receive(kDemo, "hi");
  repo().receive("u-bob", "yo");
  open(420, "/chats/" + kDemo);
  ASSERT_TRUE(shows("composer"));
  EXPECT_EQ(painted(), "sci_astronomy");

  // A chat without a wallpaper of its own follows the others: that tile is the chosen one.
  openSheet();
  EXPECT_TRUE(chosen("wallpaper-tile-default"));
  EXPECT_FALSE(chosen("wallpaper-tile-sci_astronomy"));
  EXPECT_TRUE(gone("chat-wallpaper-sliders"));
  clickSettled("wallpaper-tile-sci_math");
  EXPECT_TRUE(chosen("wallpaper-tile-sci_math"));
  EXPECT_FALSE(chosen("wallpaper-tile-default"));
  EXPECT_EQ(item("chat-wallpaper-preview")->findChild<QQuickItem*>("wallpaper-preview-paint")->property("wallpaperId"),
            "sci_math");
  EXPECT_EQ(painted(), "sci_math");
  EXPECT_EQ(storedChats(), QStringList{kDemo});
  EXPECT_EQ(appearance().value().wallpaper.id, "sci_astronomy");  // all the others keep theirs
  for (const bool dark : {false, true}) {
    useTheme(dark);
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "chat_wallpaper_sheet_dark" : "chat_wallpaper_sheet_light",
                                         {"chat-wallpaper-title", "wallpaper-tile-default", "wallpaper-tile-sci_math"}));
  }
  useTheme(false);
  closeSheet();

  // Another chat keeps the wallpaper of all chats, and follows when that one changes.
  router().go("/chats/u-bob");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return controller() && controller()->chatId() == "u-bob"; }));
  EXPECT_EQ(painted(), "sci_astronomy");
  appearance().setWallpaperId("ocean");
  EXPECT_EQ(painted(), "ocean");

  // A restart reads the chat's own choice back.
  EXPECT_EQ(AppearanceNotifier(_prefs).value().wallpaperFor(kDemo).id, "sci_math");
  EXPECT_EQ(AppearanceNotifier(_prefs).value().wallpaperFor("u-bob").id, "ocean");

  router().go("/chats/" + kDemo);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return controller() && controller()->chatId() == kDemo; }));
  EXPECT_EQ(painted(), "sci_math");
  openSheet();
  clickSettled("wallpaper-tile-default");
  EXPECT_TRUE(chosen("wallpaper-tile-default"));
  EXPECT_EQ(painted(), "ocean");
  EXPECT_TRUE(storedChats().isEmpty());
}

// An own photo for one chat: copied, darkened by 0.1 to start, its sliders under the tiles
// writing to that chat alone.
TEST_F(ChatPageSettings, AnOwnPhotoForOneChatBringsItsSliders) {
  repo().receive(kDemo, "hi");
  open(360, "/chats/" + kDemo);
  ASSERT_TRUE(shows("composer"));
  openSheet();
  clickSettled("wallpaper-tile-custom");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return appearance().value().chatWallpapers.contains(kDemo); }));
  const WallpaperChoice own = appearance().value().wallpaperFor(kDemo);
  EXPECT_TRUE(own.isCustom());
  EXPECT_TRUE(own.path->startsWith(_dir.path() + "/orlind/wallpapers/wp_"));
  EXPECT_EQ(own.dim, 0.1);
  EXPECT_EQ(own.blur, 0);
  EXPECT_TRUE(QFile::exists(*own.path));
  EXPECT_EQ(appearance().value().wallpaper.id, "sci_astronomy");
  ASSERT_TRUE(shows("chat-wallpaper-sliders"));
  EXPECT_TRUE(chosen("wallpaper-tile-custom"));
  EXPECT_EQ(painted(), "custom");

  QQuickItem* dim = item("wallpaper-dim-slider");
  ASSERT_NE(dim, nullptr);
  dim->setProperty("value", 0.45);
  ASSERT_TRUE(QMetaObject::invokeMethod(dim, "moved"));
  EXPECT_DOUBLE_EQ(appearance().value().wallpaperFor(kDemo).dim, 0.45);
  EXPECT_EQ(appearance().value().wallpaper.dim, 0);

  for (const bool dark : {false, true}) {
    useTheme(dark);
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "chat_wallpaper_sheet_narrow_dark" : "chat_wallpaper_sheet_narrow_light",
                                         {"chat-wallpaper-title", "wallpaper-tile-custom"}));
  }
}

TEST_F(ChatPageSettings, OneOptInSendsOneLogAfterTheNextMessageAndThePersonSeesItFirst) {
  _scope.read(teamUserIdProvider).rememberManifestTeamUserId(QString("u-team"));
  // What the log would carry: a connection event with a phone number, an address and a token.
  _scope.read(connectionLogProvider)
      .add(QStringLiteral("net"),
           QVariantMap{{"state", "up"},
                       {"phone", "+491511234567"},
                       {"why", "to 10.0.0.7 as +49 151 1234567 with tok_ABCDEFGHIJKLMNOPQRSTUVWX"}});
  open(420, "/chats/u-team?log=1");
  ASSERT_TRUE(shows("composer"));
  ASSERT_TRUE(shows("team-log-banner"));
  EXPECT_FALSE(item("team-log-switch")->property("checked").toBool());

  // The preview shows the log as it would go, without the personal parts.
  clickSettled("team-log-show");
  ASSERT_TRUE(shows("team-log-preview"));
  const QString log = item("team-log-text")->property("text").toString();
  EXPECT_TRUE(log.startsWith("Technical log (attached by the user)\nApp: ")) << log.toStdString();
  EXPECT_TRUE(log.contains(" net state=up")) << log.toStdString();
  for (const char* secret : {"491511234567", "151 1234567", "10.0.0.7", "ABCDEFGHIJKLMNOP", "phone="})
    EXPECT_FALSE(log.contains(secret)) << secret;
  EXPECT_EQ(logsIn("u-team"), 0);  // looking sends nothing
  for (const bool dark : {false, true}) {
    useTheme(dark, "team-log-banner");
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "team_log_preview_dark" : "team_log_preview_light",
                                         {"team-log-preview", "team-log-close"}));
  }
  clickSettled("team-log-close");
  QObject* dialog = item("team-log-banner")->findChild<QObject*>("team-log-dialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !dialog->property("visible").toBool(); }));
  for (const bool dark : {false, true}) {
    useTheme(dark, "team-log-banner");
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "team_log_banner_dark" : "team_log_banner_light",
                                         {"team-log-banner", "team-log-switch", "team-log-show"}));
  }
  useTheme(false, "team-log-banner");

  clickSettled("team-log-switch");
  EXPECT_TRUE(optedIn());
  typeAndSend("The call drops after a minute");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return logsIn("u-team") == 1; }));
  EXPECT_FALSE(optedIn());
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !item("team-log-switch")->property("checked").toBool(); }));
  const QStringList sent = texts("u-team");
  EXPECT_EQ(sent.indexOf("The call drops after a minute") + 1,
            sent.indexOf(QRegularExpression("^Technical log \\(attached by the user\\)\n.*",
                                            QRegularExpression::DotMatchesEverythingOption)));
  typeAndSend("And again");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return texts("u-team").contains("And again"); }));
  EXPECT_EQ(logsIn("u-team"), 1);
}

// What counts as the person's next message in the team chat: their own message there, of
// any kind but a system line, sent within the last minute.
TEST_F(ChatPageSettings, OnlyAFreshOwnMessageInTheTeamChatBringsTheLog) {
  _scope.read(teamUserIdProvider).rememberManifestTeamUserId(QString("u-team"));
  const QDateTime now = _clock->now();
  auto own = [&](qint64 agoMs) {
    ChatMessage m;
    m.id = "m1";
    m.chatId = "u-team";
    m.outgoing = true;
    m.sentAt = now.addMSecs(-agoMs);
    return m;
  };
  ChatMessage file = own(0);
  file.text.clear();
  file.attachment = Attachment{};
  file.attachment->kind = AttachmentKind::File;
  ChatMessage incoming = own(0);
  incoming.outgoing = false;
  ChatMessage callLine = own(0);
  callLine.call = CallRecord{};
  ChatMessage noTime = own(0);
  noTime.sentAt = QDateTime();
  struct Case {
    const char* what;
    QString chat;
    ChatMessage message;
    bool counts;
  } cases[] = {
      {"a file just sent", "u-team", file, true},
      {"a minute ago", "u-team", own(60'000), true},
      {"a clock a little behind the sender's", "u-team", own(-5'000), true},
      {"over a minute ago", "u-team", own(60'001), false},
      {"the team's own message", "u-team", incoming, false},
      {"a call line", "u-team", callLine, false},
      {"no time", "u-team", noTime, false},
      {"another chat", kDemo, own(0), false},
  };
  TeamLogOptInNotifier& optIn = _scope.read(teamLogOptInProvider);
  for (const Case& c : cases) {
    optIn.set(true);
    QStringList heard;
    QObject guard;
    QObject::connect(&optIn, &TeamLogOptInNotifier::teamMessageShown, &guard,
                     [&](const QString& chat) { heard << chat; });
    EXPECT_EQ(afterTeamMessage(_scope, repo(), c.chat, c.message, now), c.counts) << c.what;
    EXPECT_EQ(optIn.value(), !c.counts) << c.what;  // one opt-in, one log
    EXPECT_EQ(heard, c.counts ? QStringList{"u-team"} : QStringList{}) << c.what;
  }
  EXPECT_EQ(logsIn("u-team"), 3);
  EXPECT_EQ(logsIn(kDemo), 0);
}

// A file is the person's next message as much as a text: the log follows it, and the banner,
// its work done, goes for the rest of the visit until the log is offered again.
TEST_F(ChatPageSettings, AFileToTheTeamChatBringsTheLogAndTheBannerGoes) {
  _scope.read(teamUserIdProvider).rememberManifestTeamUserId(QString("u-team"));
  const QString path = _dir.path() + "/steps.txt";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1. open a call\n2. wait a minute\n");
  }
  open(420, "/chats/u-team?log=1");
  ASSERT_TRUE(shows("composer"));
  ASSERT_TRUE(shows("team-log-banner"));
  clickSettled("team-log-switch");
  ASSERT_TRUE(optedIn());
  controller()->composer()->attachUrls({QUrl::fromLocalFile(path)});
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    step(kStep);
    return logsIn("u-team") == 1;
  }));
  EXPECT_FALSE(optedIn());
  std::vector<ChatMessage> shown = controller()->ordered();
  ASSERT_GE(shown.size(), 2u);
  ASSERT_TRUE(shown[shown.size() - 2].attachment);
  EXPECT_EQ(shown[shown.size() - 2].attachment->fileName, QString("steps.txt"));
  EXPECT_TRUE(shown.back().text.startsWith("Technical log (attached by the user)\n"));
  EXPECT_TRUE(gone("team-log-banner"));
  // The settings' team row offers the log again: the banner comes back, the switch off.
  router().go("/chats/u-team?log=1");
  ASSERT_TRUE(shows("team-log-banner"));
  EXPECT_FALSE(item("team-log-switch")->property("checked").toBool());
}

// The banner belongs to the team chat opened with the log offered: not another chat with the
// same query, not the team chat without it.
TEST_F(ChatPageSettings, OnlyTheTeamChatOpenedWithTheLogOfferedShowsIt) {
  _scope.read(teamUserIdProvider).rememberManifestTeamUserId(QString("u-team"));
  repo().receive(kDemo, "hi");
  open(360, "/chats/" + kDemo + "?log=1");
  ASSERT_TRUE(shows("composer"));
  EXPECT_TRUE(gone("team-log-banner"));
  router().go("/chats/u-team");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return controller() && controller()->chatId() == "u-team"; }));
  ASSERT_TRUE(shows("composer"));
  EXPECT_TRUE(gone("team-log-banner"));
  // Offered while the team chat is open already (its page stays), the banner comes.
  router().go("/chats/u-team?log=1");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return controller() && controller()->chatId() == "u-team"; }));
  ASSERT_TRUE(shows("team-log-banner"));
  for (const bool dark : {false, true}) {
    useTheme(dark, "team-log-banner");
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "team_log_banner_narrow_dark" : "team_log_banner_narrow_light",
                                         {"team-log-banner", "team-log-switch", "team-log-show"}));
  }
}

// The quick sheet of theme and wallpaper, from the chat menu's "chat-appearance" entry.
class QuickThemeSheet : public ChatPageSettings {
 protected:
  bool windowDark() { return _harness->find("app-root")->property("color").value<QColor>().lightness() < 80; }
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
  void openQuickSheet(int width = 420) {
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
};

TEST_F(QuickThemeSheet, ABrightnessChoiceChangesTheWholeAppAtOnceAndIsStored) {
  repo().receive(kDemo, "hi");
  openQuickSheet();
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
    EXPECT_TRUE(QmlHarness::waitFor([&] { return windowDark() == c.dark; }));
    EXPECT_TRUE(shows("quick-theme-sheet"));  // the sheet stays open for the next choice
  }
  for (const bool dark : {false, true}) {
    clickSettled(dark ? "quick-theme-dark" : "quick-theme-light");
    useTheme(dark);  // the choice made, then held still for the picture
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "quick_theme_sheet_dark" : "quick_theme_sheet_light",
                                         {"quick-theme-title", "quick-theme-mode", "quick-wallpaper-strip",
                                          "quick-wallpaper-scope", "quick-theme-all-settings"}));
  }
}

TEST_F(QuickThemeSheet, TilesChangeAllChatsOrThisChatAsTheScopeSays) {
  repo().receive(kDemo, "hi");
  repo().receive("u-bob", "yo");
  openQuickSheet();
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
    useTheme(dark);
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
  openQuickSheet();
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
  openQuickSheet();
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
  openQuickSheet();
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
