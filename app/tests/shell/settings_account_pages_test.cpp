// The settings hub's own pages on the demo repository: the username and discovery rows, the
// appearance page reaching the whole app, the media settings, sharing, the licences and the
// team row, each opened from the hub, with their pictures light, dark and narrow.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <utility>

#include "shell/deployment_config.h"
#include "data/team_account.h"
#include "data/media/media_settings.h"
#include "demo/fake_messaging_repository.h"
#include "data/router.h"
#include "design/appearance.h"
#include "features/profile/image_picker.h"
#include "features/settings/licences.h"
#include "features/settings/team_feedback.h"
#include "bots/claude_agent_page.h"
#include "shell/settings_view.h"

namespace orlind::app::testing {
namespace {

class SettingsAccountPages : public SettingsView {
 protected:
  void SetUp() override {
    qputenv("XDG_DATA_HOME", _dir.filePath("data").toUtf8());
    SettingsView::SetUp();
  }
  // Runs the demo repository's replies until `done` holds.
  bool settle(const std::function<bool()>& done) {
    return QmlHarness::waitFor([&] {
      _clock->advance(FakeMessagingRepository::kStepMs);
      return done();
    });
  }
  void type(const QString& field, const QString& text) {
    QQuickItem* f = shown(field);
    ASSERT_NE(f, nullptr);
    f->setProperty("text", text);
    QMetaObject::invokeMethod(f, "textEdited");
  }
  QString textOf(const QString& name) {
    QQuickItem* i = shown(name);
    return i ? i->property("text").toString() : QString();
  }
};

// The theme chosen on the appearance page reaches the whole window; the accent and a wallpaper
// chosen there reach the chats.
TEST_F(SettingsAccountPages, AppearanceReachesTheWholeApp) {
  load("/settings");
  AppRouter& router = _scope.read(routerProvider);
  ASSERT_TRUE(router.openAppearance());
  clickWhenStill("appearance-theme-dark");
  EXPECT_EQ(_prefs->getString("theme_mode"), std::optional<QString>("dark"));
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* r = _harness->find("app-root");
    return r && r->property("color").value<QColor>().lightness() < 80;
  }));
  press("accent-violet");
  EXPECT_EQ(_prefs->getString("appearance_accent"), std::optional<QString>("violet"));
  press("wallpaper-tile-ocean");
  EXPECT_TRUE(shown("wallpaper-tile-ocean")->property("chosen").toBool());
  EXPECT_FALSE(shown("wallpaper-tile-custom")->property("chosen").toBool());
  EXPECT_EQ(shown("wallpaper-tile-default"), nullptr);  // the page never offers following the others
  EXPECT_TRUE(_prefs->getString("appearance_wallpaper")->contains("\"ocean\""));

  router.go(QStringLiteral("/chats/") + FakeMessagingRepository::kDemoUserId);
  ASSERT_TRUE(showing("chat-page-wallpaper"));
  EXPECT_EQ(shown("chat-page-wallpaper")->property("wallpaperId").toString(), "ocean");
  EXPECT_EQ(shown("chat-page-wallpaper")->property("accent").toString(), "violet");
  EXPECT_TRUE(shown("chat-page-wallpaper")->property("dark").toBool());
  // A chat's own wallpaper wins over the one of all chats.
  _scope.read(appearanceProvider).setChatWallpaper(FakeMessagingRepository::kDemoUserId,
                                                   WallpaperChoice{"mint", std::nullopt, 0, 0});
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("chat-page-wallpaper")->property("wallpaperId") == "mint"; }));
}

// An own photo is copied in, starts darkened by 0.1 and brings its sliders; a file that is no
// picture keeps the old wallpaper and says so.
TEST_F(SettingsAccountPages, AnOwnPhotoIsCopiedAndAFailedPickSaysSo) {
  load("/settings");
  ASSERT_TRUE(_scope.read(routerProvider).openAppearance());
  AppearanceNotifier& appearance = _scope.read(appearanceProvider);
  _picker->answerWithBytes("no picture");
  reveal("appearance-list", "wallpaper-tile-custom");
  press("wallpaper-tile-custom");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("snack-bar-text") == "Could not open the picture"; }));
  EXPECT_EQ(appearance.value().wallpaper, WallpaperChoice{});
  EXPECT_FALSE(shown("appearance-photo-sliders"));

  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  _picker->answerWithBytes(jpeg);
  press("wallpaper-tile-custom");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return appearance.value().wallpaper.isCustom(); }));
  const WallpaperChoice c = appearance.value().wallpaper;
  EXPECT_EQ(c.dim, 0.1);
  EXPECT_EQ(c.blur, 0);
  EXPECT_TRUE(c.path->startsWith(_dir.filePath("data/orlind/wallpapers/wp_")));
  EXPECT_TRUE(c.path->endsWith(".jpg"));
  EXPECT_TRUE(showing("appearance-photo-sliders"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("wallpaper-tile-custom")->property("chosen").toBool(); }));
  EXPECT_DOUBLE_EQ(shown("wallpaper-dim-slider")->property("value").toDouble(), 0.1);
}

// The username: checked while typed (only the last text, lower-cased and without "@"),
// refused with the service's reason, saved, shown on the hub, and removed.
TEST_F(SettingsAccountPages, AUsernameIsCheckedSavedShownAndRemoved) {
  load("/settings");
  EXPECT_EQ(shown("settings-handle")->property("subtitle").toString(), "Not set — people find you by your number");
  press("settings-handle");
  ASSERT_TRUE(showing("handle-field"));
  EXPECT_FALSE(shown("handle-save")->isEnabled());
  EXPECT_EQ(shown("handle-remove"), nullptr);
  type("handle-field", "@Demo_fr-iend ");
  EXPECT_EQ(textOf("handle-field"), "@Demo_friend");  // "-" and blanks cannot be entered
  ASSERT_TRUE(settle([&] { return shown("handle-error") != nullptr; }));
  EXPECT_EQ(textOf("handle-error"), "This name is taken.");
  EXPECT_FALSE(shown("handle-save")->isEnabled());

  type("handle-field", "@Mom_2027");
  ASSERT_TRUE(settle([&] { return textOf("handle-rules") == "Available"; }));
  ASSERT_TRUE(shown("handle-save")->isEnabled());
  press("handle-save");
  ASSERT_TRUE(settle([&] { return textOf("snack-bar-text") == "Your username is now @mom_2027"; }));
  EXPECT_EQ(repo().myHandle(), "mom_2027");
  EXPECT_EQ(textOf("handle-field"), "mom_2027");
  EXPECT_TRUE(showing("handle-remove"));
  type("handle-field", "mom_2027");  // the current name again: no check, nothing to save
  EXPECT_FALSE(shown("handle-save")->isEnabled());

  press("handle-remove");
  ASSERT_TRUE(settle([&] { return textOf("snack-bar-text") == "Username removed"; }));
  EXPECT_EQ(repo().myHandle(), "");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("handle-remove") == nullptr; }));
  _scope.read(routerProvider).go("/settings");
  ASSERT_TRUE(showing("settings-handle"));
  EXPECT_EQ(shown("settings-handle")->property("subtitle").toString(), "Not set — people find you by your number");
}

// The find-me switch shows the service's value, changes it, and stays put while saving.
TEST_F(SettingsAccountPages, FindByPhoneShowsAndChangesTheServicesValue) {
  load("/settings");
  reveal("settings-list", "find-by-phone");
  ASSERT_TRUE(settle([&] { return shown("find-by-phone")->isEnabled(); }));
  EXPECT_TRUE(shown("find-by-phone-switch")->property("checked").toBool());
  EXPECT_EQ(shown("find-by-phone")->property("subtitle").toString(),
            "Anyone who has your number can find you in Orlind.");
  press("find-by-phone");
  EXPECT_FALSE(shown("find-by-phone")->isEnabled());  // pending
  EXPECT_FALSE(shown("find-by-phone-switch")->property("checked").toBool());
  ASSERT_TRUE(settle([&] { return shown("find-by-phone")->isEnabled(); }));
  EXPECT_FALSE(shown("find-by-phone-switch")->property("checked").toBool());
  EXPECT_EQ(shown("find-by-phone")->property("subtitle").toString(),
            "Nobody finds you by your number. Your chats and username keep working.");
  bool hidden = false;
  repo().phoneHidden([&](MessagingResult<bool> r) { hidden = r && *r; });
  EXPECT_TRUE(settle([&] { return hidden; }));
}

// The media settings store each choice; simple mode leaves only the network and downloads.
TEST_F(SettingsAccountPages, MediaSettingsStoreTheirChoices) {
  load("/settings/media");
  ASSERT_TRUE(showing("network-type"));
  EXPECT_TRUE(shown("send-quality-auto")->property("chosen").toBool());
  EXPECT_EQ(shown("auto-wifi")->property("subtitle").toString(), "Everything");
  EXPECT_EQ(shown("auto-roaming")->property("subtitle").toString(), "Nothing");
  press("send-quality-hd");
  EXPECT_EQ(_prefs->getString("media_send_quality"), std::optional<QString>("hd"));
  press("save-traffic");
  EXPECT_EQ(_prefs->getBool("media_save_traffic"), std::optional<bool>(true));
  press("hd-later");
  EXPECT_EQ(_prefs->getBool("media_hd_later_wifi"), std::optional<bool>(false));
  press("auto-mobile");
  press("auto-mobile-photosAndVideos");
  EXPECT_EQ(_prefs->getString("media_auto_mobile"), std::optional<QString>("photosAndVideos"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("auto-mobile")->property("subtitle") == "Photos and videos"; }));
  // A stored quality the page does not offer marks none of its choices.
  MediaPolicyChange original;
  original.sendQuality = SendQuality::Original;
  _scope.read(mediaPolicyProvider).update(original);
  for (const char* q : {"send-quality-auto", "send-quality-hd", "send-quality-sd"})
    EXPECT_FALSE(shown(q)->property("chosen").toBool()) << q;
  _scope.read(settingsProvider).setSimpleMode(true);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("send-quality-auto") == nullptr; }));
  EXPECT_NE(shown("auto-wifi"), nullptr);
  EXPECT_NE(shown("network-type"), nullptr);
}

// A monitor that answers when the test says.
class AnswersLater : public NetworkMonitor {
 public:
  void current(std::function<void(std::optional<NetworkType>, QString)> done) override {
    pending.push_back(std::move(done));
  }
  std::vector<std::function<void(std::optional<NetworkType>, QString)>> pending;
};

class SettingsNetworkRow : public SettingsAccountPages {
 protected:
  void SetUp() override {
    _scope.overrideWith<NetworkMonitor>(networkMonitorProvider, [this](ProviderScope&) {
      auto m = std::make_unique<AnswersLater>();
      _monitor = m.get();
      return m;
    });
    SettingsAccountPages::SetUp();
  }
  AnswersLater* _monitor = nullptr;
};

// The network row says only what is known: before the platform has answered there is no
// network to name; its answer then shows.
TEST_F(SettingsNetworkRow, WaitsForThePlatformsAnswer) {
  load("/settings/media");
  ASSERT_TRUE(showing("network-type"));
  EXPECT_EQ(shown("network-type")->property("subtitle").toString(), "Not known");
  ASSERT_NE(_monitor, nullptr);
  ASSERT_FALSE(_monitor->pending.empty());
  // Wi-Fi is also what the notifier assumed before: the answer still shows.
  for (auto& done : std::exchange(_monitor->pending, {})) done(NetworkType::Wifi, {});
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return shown("network-type")->property("subtitle").toString() == "Wi-Fi"; }));
}

// The share sheet offers the download link on this computer and puts it on the clipboard; it
// slides into the window, where a click reaches its button. With no share sheet here, the
// button and the answer say that the link is copied.
TEST_F(SettingsAccountPages, SharingTheAppCopiesTheDownloadLinkAndSaysSo) {
  load("/settings");
  reveal("settings-list", "share-app");
  clickWhenStill("share-app");
  ASSERT_TRUE(showing("share-app-link"));
  EXPECT_EQ(shown("share-app-file"), nullptr);
  EXPECT_EQ(textOf("share-app-link"), "Copy link");
  clickWhenStill("share-app-link");
  const QString text = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(text.contains("/download.html?src=inv")) << text.toStdString();
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("share-app-link") == nullptr; }));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("snack-bar-text") == "Link copied"; }))
      << textOf("snack-bar-text").toStdString();
}

// The licences page lists the system libraries the program loads, from their packages.
TEST_F(SettingsAccountPages, TheLicencesPageListsTheLibrariesTheProgramLoads) {
  LicenceRegistry& registry = _scope.read(licenceRegistryProvider);
  registry.registerThirdPartyNotices(folderNoticeLoader({QStringLiteral(ORLIND_NOTICES_DIR)}));
  load("/settings");
  ASSERT_TRUE(_scope.read(routerProvider).openLicences());
  ASSERT_TRUE(showing("licences-version"));
  EXPECT_EQ(textOf("licences-version"), displayVersion(QString::fromLatin1(deployment::kAppVersion)));
  std::set<QString> packages;
  for (const LicenceEntry& e : registry.entries())
    for (const QString& p : e.packages) packages.insert(p);
  // Qt draws the app, libsodium is the core's.
  EXPECT_TRUE(packages.contains("libqt6core6")) << packages.size();
  EXPECT_TRUE(packages.contains("libsodium23"));
  EXPECT_TRUE(packages.contains("Inter (font)"));
  press("licence-libsodium23");
  ASSERT_TRUE(showing("licence-texts"));
  press("licences-back");
  EXPECT_TRUE(showing("licences-list"));
}

// With a manager that runs the agent here, the agent card lists its sessions as the manager
// orders them: a running one marked so, a stopped one with its start button, which starts it.
TEST_F(SettingsAccountPages, TheAgentCardListsItsSessionsAndStartsAStoppedOne) {
  _scope.overrideWith<FakeClaudeAgentManager>(claudeAgentManagerProvider, [](ProviderScope&) {
    return std::make_unique<FakeClaudeAgentManager>(
        FakeClaudeAgentManager::Timings{.step = std::chrono::milliseconds(5), .userStepLimit = std::chrono::seconds(20)});
  });
  load("/settings");
  ASSERT_TRUE(showing("settings-new-bot"));
  EXPECT_EQ(shown("settings-claude")->property("title").toString(), "Coding agent")
      << "not set up yet";
  FakeClaudeAgentManager& manager = _scope.read(claudeAgentManagerProvider);
  bool installed = false, started = false, made = false;
  manager.install(
      [&](const InstallStep& s) {
        if (s.state == InstallStepState::needsUser) manager.completeUserStep();
      },
      [&] { installed = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return installed; }));
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return shown("settings-claude")->property("title").toString() == "Claude Code"; }));
  EXPECT_EQ(shown("settings-claude-session-SITE-bot"), nullptr) << "no sessions yet: the new-bot row alone";
  manager.startIn("D:\\Projects\\site", [&](auto) { started = true; });
  manager.createBot("D:\\Projects\\INVEST", std::nullopt, false, [&](auto) { made = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return started && made; }));
  const ClaudeAgentStatus status = manager.status();
  ASSERT_EQ(status.sessions.size(), 2u);
  const ClaudeSession running = status.sessions[0], stopped = status.sessions[1];
  ASSERT_TRUE(running.running && !stopped.running);
  ASSERT_TRUE(showing("settings-claude-session-" + stopped.botName));
  QQuickItem* first = shown("settings-claude-session-" + running.botName);
  ASSERT_NE(first, nullptr);
  // The rows are placed at the card's next layout, which a busy machine draws later.
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* second = shown("settings-claude-session-" + stopped.botName);
    return second && first->y() < second->y();
  })) << "the running session's row comes first";
  EXPECT_EQ(shown("settings-claude-start-" + running.botName), nullptr);
  ASSERT_NE(shown("settings-claude-start-" + stopped.botName), nullptr);
  EXPECT_TRUE(_harness->saveCheckedPng("settings-agent-sessions", {"settings-claude", "settings-new-bot"}));

  press("settings-claude-start-" + stopped.botName);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !shown("settings-claude-start-" + stopped.botName); }));
  EXPECT_EQ(manager.started().last(), stopped.folder);
}

// On a computer where the agent was never set up, the card names the kind of assistant, not a
// product, and the new-bot sheet opened from it says of this computer what the card says.
TEST_F(SettingsAccountPages, WithoutTheAgentTheCardAndTheNewBotSheetTellOneStory) {
  ASSERT_FALSE(_scope.read(claudeAgentManagerProvider).runsHere()) << "the app's own manager";
  load("/settings");
  ASSERT_TRUE(showing("settings-claude-unavailable"));
  EXPECT_EQ(shown("settings-claude")->property("title").toString(), "Coding agent");
  const QString here = textOf("settings-claude-unavailable");
  press("settings-new-bot");
  ASSERT_TRUE(showing("new-bot-no-claude"));
  EXPECT_EQ(textOf("new-bot-no-claude"), here);
  EXPECT_FALSE(textOf("new-bot-no-claude").contains("install Orlind there"));
}

// The app's own manager stands in on a computer where the agent cannot run: even with sessions
// in its simulation, the card and the agent's page say the agent is not available here and offer
// no session, start or setup.
TEST_F(SettingsAccountPages, WhereTheAgentCannotRunTheCardAndThePageSaySoAndOfferNothing) {
  EXPECT_FALSE(_scope.read(claudeAgentManagerProvider).runsHere()) << "the app's own manager";
  _scope.overrideWith<FakeClaudeAgentManager>(claudeAgentManagerProvider, [](ProviderScope&) {
    return FakeClaudeAgentManager::standIn(FakeClaudeAgentManager::Timings{
        .step = std::chrono::milliseconds(5), .userStepLimit = std::chrono::seconds(20)});
  });
  FakeClaudeAgentManager& manager = _scope.read(claudeAgentManagerProvider);
  bool installed = false, started = false;
  manager.install(
      [&](const InstallStep& s) {
        if (s.state == InstallStepState::needsUser) manager.completeUserStep();
      },
      [&] { installed = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return installed; }));
  manager.startIn("D:\\Projects\\site", [&](auto) { started = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return started; }));
  manager.simulateExit("D:\\Projects\\site");

  load("/settings");
  ASSERT_TRUE(showing("settings-claude-unavailable"));
  EXPECT_EQ(
      textOf("settings-claude-unavailable"),
      "Claude Code is not available on this computer: it cannot start or run agent sessions here.");
  EXPECT_EQ(shown("settings-claude-session-SITE-bot"), nullptr);
  EXPECT_EQ(shown("settings-claude-start-SITE-bot"), nullptr);
  EXPECT_TRUE(showing("settings-new-bot")) << "the bot-making chat is not the agent's";
  EXPECT_TRUE(_harness->saveCheckedPng("settings-agent-unavailable",
                                       {"settings-claude", "settings-claude-unavailable"}));

  // A screen reader says it too.
  auto spoken = [&](const QString& name) { return _harness->spoken(name, QAccessible::StaticText); };
  const QString unavailable = textOf("settings-claude-unavailable");
  EXPECT_TRUE(spoken(unavailable));

  _scope.read(routerProvider).go("/settings/claude");
  ASSERT_TRUE(showing("claude-unavailable"));
  EXPECT_TRUE(spoken(unavailable));
  for (const char* offered : {"claude-install", "claude-state-ready", "claude-start-in",
                              "claude-new-bot", "claude-session-bot-site-bot", "claude-uninstall"})
    EXPECT_EQ(shown(offered), nullptr) << offered;
  // Nothing on the page says the agent runs here, or what setting it up here needs.
  QStringList shownTexts;
  std::function<void(QQuickItem*)> read = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->inherits("QQuickText")) shownTexts << item->property("text").toString();
    for (QQuickItem* child : item->childItems()) read(child);
  };
  read(_harness->window()->contentItem());
  for (const QString& said : shownTexts)
    EXPECT_FALSE(said.contains("runs on this computer") || said.contains("Setup is done"))
        << said.toStdString();
  EXPECT_TRUE(manager.started() == QStringList{"D:\\Projects\\site"}) << "nothing more started";
}

// Without a known team account the hub has no team row; with one, it opens the team chat
// with the log offered.
TEST_F(SettingsAccountPages, TheTeamRowNeedsATeamAccount) {
  load("/settings");
  ASSERT_TRUE(showing("settings-page"));
  EXPECT_EQ(shown("settings-team"), nullptr);
  _scope.read(teamUserIdProvider).rememberManifestTeamUserId(QString("u-team"));
  ASSERT_TRUE(showing("settings-team"));
  press("settings-team");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return _scope.read(routerProvider).location() == "/chats/u-team?log=1"; }));
}

// An opt-in sends one technical log after the next message to the team chat, and none after a
// message to any other chat.
TEST_F(SettingsAccountPages, AnOptInSendsOneLogToTheTeamChatOnly) {
  load("/settings");
  _scope.read(teamUserIdProvider).rememberManifestTeamUserId(QString("u-team"));
  TeamLogOptInNotifier& optIn = _scope.read(teamLogOptInProvider);
  optIn.set(true);
  auto texts = [&](const QString& chat) {
    std::optional<MessagingResult<std::vector<ChatMessage>>> page;
    repo().listMessages(chat, 20, std::nullopt, [&](auto r) { page = r; });
    EXPECT_TRUE(settle([&] { return page.has_value(); }));
    QStringList out;
    if (page && *page)
      for (const ChatMessage& m : **page) out << m.text;
    return out;
  };
  sendTeamLogIfAsked(_scope, repo(), FakeMessagingRepository::kDemoUserId);
  EXPECT_TRUE(optIn.value());
  EXPECT_TRUE(texts(FakeMessagingRepository::kDemoUserId).filter("Technical log").isEmpty());
  sendTeamLogIfAsked(_scope, repo(), "u-team");
  sendTeamLogIfAsked(_scope, repo(), "u-team");
  EXPECT_FALSE(optIn.value());
  const QStringList sent = texts("u-team").filter("Technical log (attached by the user)");
  EXPECT_EQ(sent.size(), 1);
  // Opening the team chat from the hub clears an opt-in left from before.
  optIn.set(true);
  press("settings-team");
  EXPECT_FALSE(optIn.value());
}

// Big text on a small window stacks the theme's segments and puts the language choice under
// its title, both at once; a wide window keeps them in their rows.
TEST_F(SettingsAccountPages, CrowdedTextStacksTheThemeAndTheLanguage) {
  // The page's dialogs follow the width too: a title that wraps anew must not loop their height.
  orlind::testing::LoggedLines loops(QStringLiteral("Binding loop"));
  _scope.read(settingsProvider).setTextScale(1.6);
  load("/settings");
  for (const int width : {360, 900}) {
    SCOPED_TRACE(width);
    _harness->window()->resize(width, 760);
    const bool crowded = width < 600;
    ASSERT_TRUE(showing("theme-choice"));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("theme-choice")->property("vertical").toBool() == crowded; }));
    EXPECT_EQ(shown("settings-language-wide") != nullptr, crowded);
    EXPECT_EQ(shown("settings-language")->property("subtitle").toString().isEmpty(), crowded);
  }
  EXPECT_TRUE(loops.lines().isEmpty()) << loops.lines().join('\n').toStdString();
}

// Every page of the hub, light and dark, wide and at the narrowest window the shell allows.
TEST_F(SettingsAccountPages, Pictures) {
  _prefs->setString("account_phone", "+4915112345678");
  struct Page {
    const char* name;
    std::function<void(AppRouter&)> open;
    QStringList mustShow;
  };
  const Page pages[] = {
      {"hub", [](AppRouter& r) { r.go("/settings"); }, {"settings-profile", "devices"}},
      {"appearance", [](AppRouter& r) { r.go("/settings"); r.openAppearance(); }, {"wallpaper-preview", "appearance-accents"}},
      {"handle", [](AppRouter& r) { r.go("/settings/handle"); }, {"handle-field", "handle-privacy"}},
      {"media", [](AppRouter& r) { r.go("/settings/media"); }, {"network-type", "auto-wifi"}},
      {"licences", [](AppRouter& r) { r.go("/settings"); r.openLicences(); }, {"licences-version"}},
  };
  AppRouter& router = _scope.read(routerProvider);
  load("/settings");
  for (const Page& p : pages) {
    for (const int width : {900, 360}) {
      _harness->window()->resize(width, 760);
      while (router.pages()->count() > 1 && router.pop()) {
      }
      p.open(router);
      for (const QString& mode : {QString("light"), QString("dark")}) {
        useTheme(mode);
        ASSERT_TRUE(showing(p.mustShow.first()));
        EXPECT_TRUE(_harness->saveCheckedPng(
            QString("settings-%1-%2-%3").arg(p.name, width == 360 ? "narrow" : "wide", mode), p.mustShow));
      }
    }
  }
}

}  // namespace
}  // namespace orlind::app::testing
