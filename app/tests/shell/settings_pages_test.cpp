#include <gtest/gtest.h>

#include <QQuickWindow>

#include "chats/demo_root_view.h"
#include "core/router.h"

namespace orlind::app::testing {
namespace {

using SettingsPages = DemoRootView;

// The appearance page opens from the settings as a full page: beside the rail
// in a wide window, over the tab bar in a narrow one; back returns to the settings.
TEST_F(SettingsPages, AppearanceOpensAboveTheSettingsInBothLayouts) {
  load("/settings");
  AppRouter& router = _scope.read(routerProvider);
  for (const bool narrow : {false, true}) {
    _harness->window()->resize(narrow ? 480 : 900, 760);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return router.narrowShell() == narrow; }));
    ASSERT_TRUE(router.openAppearance());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("appearance-page") != nullptr; }));
    EXPECT_EQ(router.pages()->get(router.pages()->count() - 1)["inShell"].toBool(), !narrow);
    if (!narrow) EXPECT_NE(shown("nav-rail"), nullptr);
    for (const QString& mode : {QString("light"), QString("dark")}) {
      useTheme(mode);
      EXPECT_TRUE(_harness->saveCheckedPng(QString("settings-appearance-%1-%2").arg(narrow ? "narrow" : "wide", mode),
                                           {"appearance-title", "appearance-accents"}));
    }
    // Its own back button leads back to the settings.
    clickWhenStill("appearance-back");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("appearance-page") == nullptr; }));
    EXPECT_EQ(router.location(), "/settings");
  }
  // The lock's own page opens the same way.
  ASSERT_TRUE(router.openAppLock());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("app-lock-page") != nullptr; }));
  EXPECT_EQ(shown("unavailable-text"), nullptr);
}

// A screen that is not in this build still has a way back for the mouse: the Calls tab's
// new conference leads to such a page, and its back button returns to the tab.
TEST_F(SettingsPages, AScreenNotInThisBuildHasABackButton) {
  load("/calls");
  AppRouter& router = _scope.read(routerProvider);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("calls-new-conference") != nullptr; }));
  clickWhenStill("calls-new-conference");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("unavailable-back") != nullptr; }));
  EXPECT_NE(shown("unavailable-text"), nullptr);
  clickWhenStill("unavailable-back");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("unavailable-text") == nullptr; }));
  EXPECT_EQ(router.location(), "/calls");
}

// The read-receipts switch stores the setting and passes it to the messaging repository.
TEST_F(SettingsPages, ReadReceiptsSwitchReachesTheRepository) {
  load("/settings");
  SettingsNotifier& settings = _scope.read(settingsProvider);
  ASSERT_TRUE(settings.readReceipts());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return repo().readReceiptsPushed() == std::optional<bool>(true); }));
  ASSERT_TRUE(showing("read-receipts-switch"));
  EXPECT_TRUE(shown("read-receipts-switch")->property("checked").toBool());
  clickWhenStill("read-receipts-switch");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !settings.readReceipts(); }));
  EXPECT_EQ(_prefs->getBool("read_receipts"), std::optional<bool>(false));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return repo().readReceiptsPushed() == std::optional<bool>(false); }));
  EXPECT_FALSE(shown("read-receipts-switch")->property("checked").toBool());
}

}  // namespace
}  // namespace orlind::app::testing
