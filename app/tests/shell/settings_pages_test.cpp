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
    EXPECT_EQ(router.pages().last().toMap()["inShell"].toBool(), !narrow);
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

}  // namespace
}  // namespace orlind::app::testing
