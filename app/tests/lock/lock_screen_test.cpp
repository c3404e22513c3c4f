#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "sign_out/sign_out_providers.h"
#include "harness/demo_scope.h"
#include "shell/app_lock.h"
#include "shell/shared_preferences.h"
#include "shell/tinted_icon_provider.h"
#include "data/app_lock_back.h"
#include "data/app_lock_recovery.h"
#include "data/router.h"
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
    harness.window()->engine()->addImageProvider("icon", new TintedIconProvider);
    _scope.exposeTo(*harness.window()->engine());
    _scope.lend(appLockProvider, *_lock);
    harness.window()->resize(420, 760);
    ASSERT_TRUE(harness.loadUrl(QUrl("qrc:/Orlind/Shell/AppLockScreen.qml"))) << harness.error().toStdString();
  }
  void TearDown() override { SharedPreferences::resetForTests(); }

  void type(const QString& digits) {
    for (QChar d : digits) harness.click(harness.find(QStringLiteral("passcode-key-") + d));
  }
  QString message() { return harness.find("passcode-message")->property("text").toString(); }
  bool spoken(const QString& name) { return harness.spoken(name); }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  MemoryKeychain _keychain;
  QDateTime _now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  std::unique_ptr<AppLockController> _lock;
  L10nQml _l10n;
  QmlHarness harness;
  orlind::testing::DemoScope _scope;
  OrlindTheme* theme = nullptr;
};

TEST_F(LockScreen, WrongThenWaitThenUnlock) {
  ASSERT_NE(harness.find("passcode-dots"), nullptr);
  EXPECT_EQ(harness.find("passcode-dots")->property("label").toString(), "0/4");
  EXPECT_EQ(harness.find("passcode-title")->property("text").toString(), "Enter your passcode");
  EXPECT_EQ(harness.find("app-lock-brand")->property("width").toReal(), 52);
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(dark ? "app-lock-dark" : "app-lock-light",
                                       {"passcode-title", "passcode-keypad"}));
  }
  theme->setDark(false);

  type("2581");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return message() == "Wrong passcode"; }));
  // A deleted digit is not sent.
  type("99");
  harness.click(harness.find("passcode-backspace"));
  harness.click(harness.find("passcode-backspace"));
  for (int i = 0; i < 4; ++i) {
    type("1111");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return _lock->failedTries() == i + 2; }));
  }
  ASSERT_TRUE(QmlHarness::waitFor([&] { return message() == "Too many tries. Wait 30 s"; }));
  EXPECT_FALSE(harness.find("passcode-key-2")->isEnabled());
  EXPECT_TRUE(harness.saveCheckedPng("app-lock-wait", {"passcode-message"}));

  _now = _now.addSecs(30);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("passcode-key-2")->isEnabled(); }));
  type("2580");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !_lock->locked(); }));
  EXPECT_EQ(_lock->failedTries(), 0);
}

// A keychain that holds no passcode (most likely another keyring than the lock's) turns every
// passcode down; the screen says why, and that quitting to start where the right keyring is
// unlocked comes first. Signing in again is offered only once the person says that keyring is
// gone, and then it allows a fresh store key, turns the lock off and signs out.
TEST_F(LockScreen, AKeychainWithoutThePasscodeSaysSoAndOffersToQuitFirst) {
  QStringList steps;
  AppLockRecovery recovery(
      *_lock,
      [&](std::function<void(QString)> done) {
        steps << (_lock->enabled() ? "sign out, lock still on" : "sign out, lock off");
        done(QString());
      },
      [&] { steps << "fresh store key allowed"; });
  _scope.lend(appLockRecoveryProvider, recovery);
  _keychain.items.clear();
  ASSERT_TRUE(harness.loadUrl(QUrl("qrc:/Orlind/Shell/AppLockScreen.qml")))
      << harness.error().toStdString();
  // Said as the screen shows, before a try that cannot succeed; no try is counted.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !message().isEmpty(); }));
  EXPECT_EQ(message(),
            QStringLiteral(
                "This keyring holds no passcode for Orlind: it is likely not the keyring "
                "Orlind was set up with. Quit and start Orlind where your keyring is unlocked."));
  EXPECT_EQ(_lock->failedTries(), 0);
  EXPECT_TRUE(spoken(message()));
  type("2580");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _lock->failedTries() == 1; }));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !message().isEmpty(); }));
  EXPECT_EQ(message(),
            QStringLiteral(
                "This keyring holds no passcode for Orlind: it is likely not the keyring "
                "Orlind was set up with. Quit and start Orlind where your keyring is unlocked."));
  EXPECT_TRUE(_lock->locked());
  // Read whole: its last sentence says what to do.
  EXPECT_FALSE(harness.find("passcode-message")->property("truncated").toBool());
  EXPECT_TRUE(harness.saveCheckedPng("app-lock-no-passcode", {"passcode-message"}));

  auto text = [&](const char* name) { return harness.find(name)->property("text").toString(); };
  auto visible = [&](const char* name) { return harness.find(name)->isVisible(); };
  // A button the panel has just shown is placed on the next frame: pressed before that, the
  // click lands where it was not yet.
  auto press = [&](const char* name) {
    QQuickItem* button = harness.find(name);
    QPointF last(-1, -1);
    int still = 0;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      const QPointF at = button->mapToScene(QPointF(0, 0));
      still = button->isVisible() && at == last ? still + 1 : 0;
      last = at;
      return still >= 5;
    })) << name;
    harness.click(button);
  };
  harness.click(harness.find("app-lock-forgot"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return visible("app-lock-forgot-panel"); }));
  EXPECT_EQ(text("app-lock-forgot-title"), "Your account is in another keyring");
  EXPECT_TRUE(spoken(text("app-lock-forgot-title")));
  EXPECT_TRUE(spoken(text("app-lock-forgot-text")));
  EXPECT_TRUE(visible("app-lock-quit"));
  EXPECT_TRUE(visible("app-lock-keyring-lost"));
  EXPECT_FALSE(visible("app-lock-sign-in-again"));
  EXPECT_TRUE(harness.saveCheckedPng("app-lock-another-keyring",
                                     {"app-lock-forgot-text", "app-lock-quit"}));
  ASSERT_NO_FATAL_FAILURE(press("app-lock-keyring-lost"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return visible("app-lock-sign-in-again"); }));
  EXPECT_FALSE(visible("app-lock-quit"));
  EXPECT_EQ(text("app-lock-forgot-text").left(45), "Without that keyring, Orlind cannot open the ");
  // Cancel starts the panel over at its first step.
  ASSERT_NO_FATAL_FAILURE(press("app-lock-forgot-back"));
  ASSERT_NO_FATAL_FAILURE(press("app-lock-forgot"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return visible("app-lock-quit"); }));
  EXPECT_TRUE(steps.isEmpty());

  ASSERT_NO_FATAL_FAILURE(press("app-lock-keyring-lost"));
  QSignalSpy finished(&recovery, &AppLockRecovery::finished);
  ASSERT_NO_FATAL_FAILURE(press("app-lock-sign-in-again"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished.count() == 1; }));
  EXPECT_TRUE(finished.at(0).at(0).toBool());
  EXPECT_EQ(steps, (QStringList{"fresh store key allowed", "sign out, lock off"}));
  EXPECT_FALSE(_lock->locked());
}

// A keychain that does not answer is said as such, as the screen shows and on each try, and
// no try is counted: the right passcode there is no wrong one. Once it answers, it opens.
TEST_F(LockScreen, ALockedKeychainIsSaidAsSuchAndCountsNoTry) {
  _keychain.readMode = MemoryKeychain::Mode::fail;
  ASSERT_TRUE(harness.loadUrl(QUrl("qrc:/Orlind/Shell/AppLockScreen.qml")))
      << harness.error().toStdString();
  const QString locked = "The keychain is locked. Unlock it and try again.";
  ASSERT_TRUE(QmlHarness::waitFor([&] { return message() == locked; })) << message().toStdString();
  type("2580");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return message() == locked; })) << message().toStdString();
  EXPECT_TRUE(_lock->locked());
  EXPECT_EQ(_lock->failedTries(), 0);
  EXPECT_TRUE(spoken(locked));

  _keychain.readMode = MemoryKeychain::Mode::answer;
  type("2580");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !_lock->locked(); }));
  EXPECT_EQ(_lock->failedTries(), 0);
}

// The keypad on its own: a free length counts dots from four up and takes 4 to 6
// digits with OK or Enter; a fixed length submits itself and keeps or clears the
// digits by the owner's answer; delete works while digits are refused.
TEST_F(LockScreen, KeypadFreeAndFixedLength) {
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
import Orlind.Controls
Rectangle {
    width: 420; height: 760
    color: Theme.scheme.surface
    PasscodeEntry {
        objectName: "entry"
        focus: true
        title: "Code"
    }
})")) << harness.error().toStdString();
  QQuickItem* entry = harness.find("entry");
  ASSERT_NE(entry, nullptr);
  entry->forceActiveFocus();
  QSignalSpy submitted(entry, SIGNAL(submitted(QString)));
  auto sent = [&] {
    QStringList out;
    for (const QList<QVariant>& args : submitted) out << args.at(0).toString();
    return out;
  };
  auto dots = [&] { return harness.find("passcode-dots")->property("label").toString(); };
  auto entered = [&] { return entry->property("entered").toString(); };
  auto dotCount = [&] { return entry->property("dotCount").toInt(); };
  auto answer = [&](bool accepted) { QMetaObject::invokeMethod(entry, "answer", Q_ARG(QVariant, accepted)); };
  QQuickItem* ok = harness.find("passcode-ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isVisible());
  EXPECT_EQ(dotCount(), 4);

  harness.typeText("123");
  EXPECT_EQ(entered(), "123");
  EXPECT_FALSE(ok->isEnabled());
  QTest::keyClick(harness.window(), Qt::Key_Return);
  EXPECT_TRUE(sent().isEmpty()) << "Enter submits only 4 to 6 digits";
  harness.typeText("4567");  // the seventh digit is ignored
  EXPECT_EQ(entered(), "123456");
  EXPECT_EQ(dotCount(), 6);
  EXPECT_TRUE(ok->isEnabled());
  QTest::keyClick(harness.window(), Qt::Key_Backspace);
  EXPECT_EQ(entered(), "12345");
  EXPECT_EQ(dotCount(), 5);
  QTest::keyClick(harness.window(), Qt::Key_Enter);
  EXPECT_EQ(sent(), QStringList{"12345"});
  // Busy until answered: no second submission, no more digits.
  harness.click(harness.find("passcode-key-9"));
  harness.click(ok);
  EXPECT_EQ(sent(), QStringList{"12345"});
  EXPECT_EQ(entered(), "12345");
  answer(false);
  EXPECT_EQ(entered(), "");
  EXPECT_EQ(dotCount(), 4);
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    harness.typeText("12");
    EXPECT_TRUE(harness.saveCheckedPng(dark ? "passcode-free-dark" : "passcode-free-light", {"passcode-title", "passcode-keypad"}));
    QTest::keyClick(harness.window(), Qt::Key_Backspace);
    QTest::keyClick(harness.window(), Qt::Key_Backspace);
  }
  theme->setDark(false);

  entry->setProperty("length", 4);
  EXPECT_FALSE(harness.find("passcode-ok")->isVisible());
  EXPECT_EQ(dotCount(), 4);
  for (QChar d : QStringLiteral("2580")) harness.click(harness.find(QStringLiteral("passcode-key-") + d));
  EXPECT_EQ(sent(), (QStringList{"12345", "2580"}));
  EXPECT_EQ(dots(), "4/4");
  answer(true);
  EXPECT_EQ(entered(), "2580") << "an accepted passcode stays";
  answer(false);
  EXPECT_EQ(entered(), "");

  // Digits refused: keys and typing do nothing, delete still works.
  harness.typeText("25");
  entry->setProperty("keysEnabled", false);
  EXPECT_FALSE(harness.find("passcode-key-1")->isEnabled());
  harness.typeText("8");
  harness.click(harness.find("passcode-key-0"));
  EXPECT_EQ(entered(), "25");
  harness.click(harness.find("passcode-backspace"));
  EXPECT_EQ(entered(), "2");
  EXPECT_EQ(dots(), "1/4");
}

TEST_F(LockScreen, HostHidesTheAppAndKeepsItAsItWas) {
  bool done = false;
  _lock->unlock("2580", [&](UnlockResult) { done = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return done && !_lock->locked(); }));
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Shell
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

// A call card drawn above the lock takes the focus when it is clicked; the lock takes it
// back, so that once the card is gone the keys go to the lock screen and no shortcut of the
// screens beneath answers.
TEST_F(LockScreen, TheLockTakesTheFocusBackFromACallCardAboveIt) {
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import QtQuick.Controls
import Orlind.Shell
Item {
    id: root
    property bool calling: true
    property int pastes: 0
    AppLockHost {
        TextInput { objectName: "composer"; width: 200; height: 40 }
        Shortcut { sequences: [StandardKey.Paste]; onActivated: root.pastes++ }
    }
    Loader {
        y: 600
        active: root.calling
        sourceComponent: Button { objectName: "call-card-mute"; width: 120; height: 48; focusPolicy: Qt.StrongFocus }
    }
})")) << harness.error().toStdString();
  auto lockHasFocus = [&] {
    QQuickItem* screen = harness.find("app-lock-screen");
    return screen && screen->hasActiveFocus();
  };
  auto focusName = [&] {
    QQuickItem* f = harness.window()->activeFocusItem();
    return f ? f->objectName().toStdString() : std::string("none");
  };
  ASSERT_TRUE(QmlHarness::waitFor(lockHasFocus)) << focusName();
  // The lock screen settled (its loading's own turns of the loop are over).
  bool turned = false;
  QTimer::singleShot(0, [&] { turned = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return turned; }));
  harness.click(harness.find("call-card-mute"));
  EXPECT_TRUE(QmlHarness::waitFor(lockHasFocus)) << "the focus stayed on " << focusName();
  harness.root()->setProperty("calling", false);  // the call ended
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("call-card-mute") == nullptr; }));
  EXPECT_TRUE(QmlHarness::waitFor(lockHasFocus)) << focusName();
  QTest::keySequence(harness.window(), QKeySequence::Paste);
  EXPECT_EQ(harness.root()->property("pastes").toInt(), 0);
  harness.typeText("2580");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !_lock->locked(); }));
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
  ASSERT_TRUE(harness.loadUrl(QUrl("qrc:/Orlind/Shell/AppLockScreen.qml"))) << harness.error().toStdString();
  // The panel takes the keypad's place; Cancel brings the keypad back.
  harness.click(harness.find("app-lock-forgot"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("app-lock-forgot-panel")->isVisible(); }));
  EXPECT_FALSE(harness.find("app-lock-entry")->isVisible());
  EXPECT_FALSE(harness.find("app-lock-forgot")->isVisible());
  harness.typeText("2580");  // no passcode while the panel shows
  EXPECT_TRUE(_lock->locked());
  harness.click(harness.find("app-lock-forgot-back"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("app-lock-entry")->isVisible(); }));
  EXPECT_FALSE(harness.find("app-lock-forgot-panel")->isVisible());
  harness.click(harness.find("app-lock-forgot"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("app-lock-forgot-panel")->isVisible(); }));
  EXPECT_EQ(harness.find("app-lock-forgot-text")->property("text").toString().left(30), "Your chats stay on this device");
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(dark ? "app-lock-forgot-dark" : "app-lock-forgot-light",
                                       {"app-lock-forgot-icon", "app-lock-forgot-text", "app-lock-sign-in-again"}));
  }

  // The keychain refuses to forget the passcode: the account stays signed in, locked.
  _keychain.writeMode = MemoryKeychain::Mode::fail;
  QSignalSpy finished(&recovery, &AppLockRecovery::finished);
  harness.click(harness.find("app-lock-sign-in-again"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished.count() == 1; }));
  EXPECT_FALSE(finished.at(0).at(0).toBool());
  EXPECT_TRUE(signOuts.isEmpty());
  EXPECT_TRUE(_lock->enabled());
  EXPECT_TRUE(_lock->locked());
  EXPECT_TRUE(harness.find("app-lock-sign-in-again")->isEnabled());

  _keychain.writeMode = MemoryKeychain::Mode::answer;
  harness.click(harness.find("app-lock-sign-in-again"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished.count() == 2; }));
  EXPECT_TRUE(finished.at(1).at(0).toBool());
  EXPECT_EQ(signOuts, QStringList{"lock off"});
  EXPECT_FALSE(_lock->enabled());
  EXPECT_FALSE(_lock->locked());
  EXPECT_FALSE(_keychain.items.contains("k"));
}

}  // namespace
}  // namespace orlind::app
