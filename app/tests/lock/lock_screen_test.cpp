#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/app_lock.h"
#include "core/app_lock_back.h"
#include "core/router.h"
#include "core/app_lock_recovery.h"
#include "core/shared_preferences.h"
#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"
#include "lock/instant_hasher.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::InstantHasher;

class LockScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    _prefs = orlind::testing::openTestPreferences(_dir);
    _lock = std::make_unique<AppLockController>(_prefs, PasscodeStore(_keychain, "k"),
                                                std::make_shared<InstantHasher>(),
                                                std::make_shared<NoBiometricUnlock>(), [this] { return _now; });
    bool done = false;
    _lock->enable("2580", [&](QString) { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
    _lock->lock();
    _l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
    theme = designThemeFor(*harness.window()->engine());
    L10nQml::exposeTo(*harness.window()->engine(), &_l10n);
    _scope.exposeTo(*harness.window()->engine());
    _scope.lend(appLockProvider, *_lock);
    harness.window()->resize(420, 760);
    ASSERT_TRUE(harness.loadUrl(QUrl("qrc:/qml/screens/AppLockScreen.qml"))) << harness.error().toStdString();
  }
  void TearDown() override { SharedPreferences::resetForTests(); }

  void type(const QString& digits) {
    for (QChar d : digits) harness.click(harness.find(QStringLiteral("app-lock-key-") + d));
  }
  QString message() { return harness.find("app-lock-message")->property("text").toString(); }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  MemoryKeychain _keychain;
  QDateTime _now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  std::unique_ptr<AppLockController> _lock;
  L10nQml _l10n;
  QmlHarness harness;
  ProviderScope _scope;
  OrlindTheme* theme = nullptr;
};

TEST_F(LockScreen, WrongThenWaitThenUnlock) {
  ASSERT_NE(harness.find("app-lock-places"), nullptr);
  EXPECT_EQ(harness.find("app-lock-title")->property("text").toString(), "Enter your passcode");
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(dark ? "app-lock-dark" : "app-lock-light",
                                       {"app-lock-title", "app-lock-keypad"}));
  }
  theme->setDark(false);

  type("2581");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return message() == "Wrong passcode"; }));
  // A deleted digit is not sent.
  type("99");
  harness.click(harness.find("app-lock-key-del"));
  harness.click(harness.find("app-lock-key-del"));
  for (int i = 0; i < 4; ++i) {
    type("1111");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return _lock->failedTries() == i + 2; }));
  }
  ASSERT_TRUE(QmlHarness::waitFor([&] { return message() == "Too many tries. Wait 30 s"; }));
  EXPECT_FALSE(harness.find("app-lock-key-2")->isEnabled());
  EXPECT_TRUE(harness.saveCheckedPng("app-lock-wait", {"app-lock-message"}));

  _now = _now.addSecs(30);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("app-lock-key-2")->isEnabled(); }));
  type("2580");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !_lock->locked(); }));
  EXPECT_EQ(_lock->failedTries(), 0);
}

TEST_F(LockScreen, HostHidesTheAppAndKeepsItAsItWas) {
  bool done = false;
  _lock->unlock("2580", [&](UnlockResult) { done = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return done && !_lock->locked(); }));
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import "qrc:/qml/shell"
Item {
    AppLockHost {
        TextInput { objectName: "composer"; width: 200; height: 40; focus: true }
    }
})")) << harness.error().toStdString();
  QQuickItem* composer = harness.find("composer");
  ASSERT_NE(composer, nullptr);
  composer->forceActiveFocus();
  harness.typeText("half a mess");
  EXPECT_EQ(composer->property("text").toString(), "half a mess");
  EXPECT_EQ(harness.find("app-lock-screen"), nullptr);

  _lock->lock();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("app-lock-screen") != nullptr; }));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("app-lock-screen")->hasActiveFocus(); }))
      << (harness.window()->activeFocusItem() ? harness.window()->activeFocusItem()->objectName().toStdString() : "none");
  EXPECT_FALSE(composer->hasActiveFocus());
  EXPECT_FALSE(harness.find("app-lock-content")->isVisible());
  harness.typeText("25");  // goes to the lock screen, not the composer
  EXPECT_EQ(composer->property("text").toString(), "half a mess");
  harness.typeText("80");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !_lock->locked(); }));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("app-lock-screen") == nullptr; }));
  EXPECT_TRUE(harness.find("app-lock-content")->isVisible());
  EXPECT_EQ(composer->property("text").toString(), "half a mess");
}

TEST_F(LockScreen, SettingsTileFollowsTheSwitch) {
  AppRouter router{[] { return RedirectInputs{true, true, false, false, false}; }, [](const QString&) {}};
  router.go("/settings");
  _scope.lend(routerProvider, router);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Controls
Item { AppLockTile { width: 360; onOpen: parent.opened = true } property bool opened: false })"))
      << harness.error().toStdString();
  auto subtitle = [&] { return harness.find("settings-app-lock-subtitle")->property("text").toString(); };
  EXPECT_EQ(subtitle(), "On");
  EXPECT_EQ(harness.find("settings-app-lock-title")->property("text").toString(), "App lock");
  EXPECT_NE(harness.find("app-lock-icon-closed"), nullptr);
  bool done = false;
  _lock->disable([&](QString) { done = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  EXPECT_EQ(subtitle(), "Off");
  EXPECT_NE(harness.find("app-lock-icon-open"), nullptr);
  harness.click(harness.find("settings-app-lock"));
  EXPECT_TRUE(harness.root()->property("opened").toBool());
  // The tap opens the lock's settings page above the settings.
  ASSERT_EQ(router.stack().size(), 2u);
  EXPECT_EQ(router.stack().back().match.route->screen, "AppLockPage");
  EXPECT_EQ(router.location(), "/settings");
  _scope.dispose(routerProvider);
}

// Back while locked changes nothing beneath; unlocked, it works again. With a
// call above the lock the normal handling runs.
TEST_F(LockScreen, BackWhileLockedLeavesTheScreensBeneathAsTheyWere) {
  AppRouter router{[] { return RedirectInputs{true, true, false, false, false}; }, [](const QString&) {}};
  router.go("/chats");
  router.push("/chats/u1");
  bool call = false;
  AppLockBackGuard guard(*_lock, router, [&] { return call; });
  ASSERT_TRUE(_lock->locked());
  EXPECT_TRUE(guard.installed());
  EXPECT_TRUE(router.back());
  EXPECT_EQ(router.location(), "/chats/u1");
  call = true;
  EXPECT_TRUE(router.back());  // the router's own handling: the page goes
  EXPECT_EQ(router.location(), "/chats");
  call = false;
  router.push("/chats/u1");
  bool done = false;
  _lock->unlock("2580", [&](UnlockResult) { done = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return done && !_lock->locked(); }));
  EXPECT_FALSE(guard.installed());
  EXPECT_TRUE(router.back());
  EXPECT_EQ(router.location(), "/chats");
}

// "Forgot passcode?": the lock goes off, then the account signs out keeping its
// chats; when the lock cannot be turned off nobody is signed out.
TEST_F(LockScreen, ForgottenPasscodeSignsOutWithTheLockOff) {
  QStringList signOuts;
  QString signOutError;
  AppLockRecovery recovery(*_lock, [&](std::function<void(QString)> done) {
    signOuts << (_lock->enabled() ? "lock still on" : "lock off");
    done(signOutError);
  });
  _scope.lend(appLockRecoveryProvider, recovery);
  ASSERT_TRUE(harness.loadUrl(QUrl("qrc:/qml/screens/AppLockScreen.qml"))) << harness.error().toStdString();
  harness.click(harness.find("app-lock-forgot"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("app-lock-forgot-confirm") != nullptr; }));
  EXPECT_EQ(harness.find("app-lock-forgot-text")->property("text").toString().left(30), "Your chats stay on this device");
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(dark ? "app-lock-forgot-dark" : "app-lock-forgot-light",
                                       {"app-lock-forgot-text", "app-lock-forgot-confirm"}));
  }

  // The keychain refuses to forget the passcode: the account stays signed in, locked.
  _keychain.writeMode = MemoryKeychain::Mode::fail;
  QSignalSpy finished(&recovery, &AppLockRecovery::finished);
  harness.click(harness.find("app-lock-forgot-confirm"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished.count() == 1; }));
  EXPECT_FALSE(finished.at(0).at(0).toBool());
  EXPECT_TRUE(signOuts.isEmpty());
  EXPECT_TRUE(_lock->enabled());
  EXPECT_TRUE(_lock->locked());
  EXPECT_TRUE(harness.find("app-lock-forgot-confirm")->isEnabled());

  _keychain.writeMode = MemoryKeychain::Mode::answer;
  harness.click(harness.find("app-lock-forgot-confirm"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished.count() == 2; }));
  EXPECT_TRUE(finished.at(1).at(0).toBool());
  EXPECT_EQ(signOuts, QStringList{"lock off"});
  EXPECT_FALSE(_lock->enabled());
  EXPECT_FALSE(_lock->locked());
  EXPECT_FALSE(_keychain.items.contains("k"));
}

}  // namespace
}  // namespace orlind::app
