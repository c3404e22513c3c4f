/*
 * Loads the real appearance page in a QML window, clicks an accent, the animation switch and a
 * wallpaper, and checks that the choices arrive in the preferences or the notifier. It then saves
 * checked pictures of the page in light and dark.
 */
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include "shell/shared_preferences.h"
#include "harness/demo_scope.h"
#include "design/appearance.h"
#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {
namespace {

TEST(AppearancePage, ChoicesAreStoredAndDrawnInLightAndDark) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  AppearanceNotifier appearance(prefs);
  L10nQml l10n;
  l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
  orlind::testing::QmlHarness harness;
  OrlindTheme* theme = designThemeFor(*harness.window()->engine());
  L10nQml::exposeTo(*harness.window()->engine(), &l10n);
  orlind::testing::DemoScope scope;
  // The scope and the texts must be known to the engine before the page is loaded.
  scope.exposeTo(*harness.window()->engine());
  // The page works on the test's own notifier, so the choice it makes can be read from appearance
  // below.
  scope.lend(appearanceProvider, appearance);
  harness.window()->resize(480, 1500);  // the app bar, the preview, then down to the gradients
  ASSERT_TRUE(harness.loadUrl(QUrl("qrc:/Orlind/Settings/AppearancePage.qml"))) << harness.error().toStdString();

  harness.click(harness.find("accent-violet"));
  EXPECT_EQ(prefs->getString("appearance_accent"), "violet");
  harness.click(harness.find("appearance-animations"));
  EXPECT_EQ(prefs->getBool("appearance_animations"), false);
  harness.click(harness.find("wallpaper-tile-ocean"));
  EXPECT_EQ(appearance.value().wallpaper.id, "ocean");
  EXPECT_TRUE(harness.find("wallpaper-tile-ocean")->property("chosen").toBool());
  for (const bool dark : {false, true}) {
    // The theme changes on the loaded page, so both pictures show the choices made above.
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(dark ? "appearance-dark" : "appearance-light",
                                       {"appearance-title", "appearance-accents", "appearance-wallpapers"}));
  }
  // Clears the shared preferences so that later tests do not see these choices.
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
