// The app lock in the running app: the settings reach it, its page turns it on,
// changes the passcode and turns it off, and once locked nothing beneath the lock
// screen shows or answers (dialogs and sheets included) until it is unlocked.

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include "chats/demo_root_view.h"
#include "shell/app_away.h"
#include "shell/app_lock.h"
#include "shell/platform/keychain.h"
#include "shell/simulation_clock.h"
#include "harness/private_bus.h"
#include "lock/instant_hasher.h"

namespace orlind::app {
namespace {

using orlind::testing::PrivateBus;
using testing::drain;
using testing::InstantHasher;

class AppLockInApp : public testing::DemoRootView {
 protected:
  void preparePreferences() override {
    _scope.overrideWith<AppLockController>(appLockProvider, [this](ProviderScope&) {
      return std::make_unique<AppLockController>(_prefs, PasscodeStore(_keychain, "k"),
                                                 std::make_shared<InstantHasher>(),
                                                 std::make_shared<NoBiometricUnlock>(), _clock);
    });
  }
  AppLockController& lock() { return _scope.read(appLockProvider); }
  AppRouter& router() { return _scope.read(routerProvider); }
  void enable(const QString& passcode) {
    bool done = false;
    lock().enable(passcode, [&](QString) { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done && lock().enabled(); }));
  }
  // Presses the digit keys of the keypad shown.
  void key(const QString& digits) {
    for (QChar d : digits) ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("passcode-key-") + d));
  }
  QString stageShown() {
    for (const char* s : {"passcode-first", "passcode-repeat", "passcode-confirm"}) {
      if (shown(s)) return s;
    }
    return shown("app-lock-list") ? "list" : "";
  }
  bool stageIs(const QString& stage) { return QmlHarness::waitFor([&] { return stageShown() == stage; }); }

  MemoryKeychain _keychain;
  std::shared_ptr<ManualSimulationClock> _clock = std::make_shared<ManualSimulationClock>();
};

TEST_F(AppLockInApp, TheSettingsPageTurnsTheLockOnChangesItsPasscodeAndTurnsItOff) {
  ASSERT_NO_FATAL_FAILURE(load("/settings"));
  ASSERT_TRUE(showing("settings-app-lock"));
  EXPECT_EQ(textOf("settings-app-lock-subtitle"), "Off");
  ASSERT_NO_FATAL_FAILURE(press("settings-app-lock"));
  ASSERT_TRUE(showing("app-lock-page"));
  EXPECT_FALSE(shown("app-lock-change")) << "only while the lock is on";

  // On: a new passcode twice. Leaving the keypad changes nothing.
  ASSERT_NO_FATAL_FAILURE(press("app-lock-switch-row"));
  ASSERT_TRUE(stageIs("passcode-first"));
  ASSERT_NO_FATAL_FAILURE(press("app-lock-back"));
  ASSERT_TRUE(stageIs("list"));
  EXPECT_FALSE(lock().enabled());
  ASSERT_NO_FATAL_FAILURE(press("app-lock-switch-row"));
  ASSERT_TRUE(stageIs("passcode-first"));
  EXPECT_EQ(textOf("passcode-message"), "4 to 6 digits");
  key("1234");
  ASSERT_NO_FATAL_FAILURE(press("passcode-ok"));
  ASSERT_TRUE(stageIs("passcode-repeat"));
  key("1235");  // a fixed length submits on the last digit
  ASSERT_TRUE(stageIs("passcode-first"));
  EXPECT_EQ(textOf("passcode-message"), "The passcodes don't match. Try again.");
  EXPECT_TRUE(_harness->saveCheckedPng("app_lock_page_mismatch", {"passcode-message", "passcode-keypad"}));
  key("1234");
  ASSERT_NO_FATAL_FAILURE(press("passcode-ok"));
  ASSERT_TRUE(stageIs("passcode-repeat"));
  key("1234");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return lock().enabled(); }));
  ASSERT_TRUE(stageIs("list"));
  EXPECT_FALSE(lock().locked());
  EXPECT_EQ(lock().passcodeLength(), 4);
  EXPECT_EQ(lock().failedTries(), 0);
  ASSERT_TRUE(showing("app-lock-change"));
  ASSERT_TRUE(showing("app-lock-auto-minute"));
  EXPECT_TRUE(_harness->saveCheckedPng("app_lock_page_on", {"app-lock-switch", "app-lock-change", "app-lock-auto-hour"}));

  ASSERT_NO_FATAL_FAILURE(press("app-lock-auto-hour"));
  EXPECT_EQ(_prefs->getInt("app_lock_auto_s"), 3600);
  EXPECT_EQ(lock().autoLockSecondsNow(), 3600);

  // Change: the current passcode first, under the lock screen's count of tries.
  ASSERT_NO_FATAL_FAILURE(press("app-lock-change"));
  ASSERT_TRUE(stageIs("passcode-confirm"));
  key("9999");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return textOf("passcode-message") == "Wrong passcode"; }));
  EXPECT_EQ(lock().failedTries(), 1);
  key("1234");
  ASSERT_TRUE(stageIs("passcode-first"));
  key("24680");
  ASSERT_NO_FATAL_FAILURE(press("passcode-ok"));
  ASSERT_TRUE(stageIs("passcode-repeat"));
  key("24680");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return lock().passcodeLength() == 5; }));
  ASSERT_TRUE(stageIs("list"));
  EXPECT_EQ(_keychain.items.value("k"), "quick$24680");

  // Off: the current passcode, then the lock is gone.
  ASSERT_NO_FATAL_FAILURE(press("app-lock-switch-row"));
  ASSERT_TRUE(stageIs("passcode-confirm"));
  key("24680");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !lock().enabled(); }));
  ASSERT_TRUE(stageIs("list"));
  EXPECT_FALSE(_keychain.items.contains("k"));
  // The switch's thumb comes to rest before the page goes, so no animation outlives it.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* knob = shown("app-lock-switch") ? shown("app-lock-switch")->findChild<QQuickItem*>("switch-thumb") : nullptr;
    return knob && qAbs(knob->x() - 8) < 0.01;
  }));
  ASSERT_NO_FATAL_FAILURE(press("app-lock-back"));
  ASSERT_TRUE(showing("settings-app-lock"));
  EXPECT_EQ(textOf("settings-app-lock-subtitle"), "Off");
}

TEST_F(AppLockInApp, LockedNothingBeneathShowsOrAnswersDialogsSheetsAndTheBackActionIncluded) {
  ASSERT_NO_FATAL_FAILURE(enable("2580"));
  ASSERT_NO_FATAL_FAILURE(load("/settings"));
  _harness->window()->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(_harness->window()));
  ASSERT_TRUE(router().openAppLock());
  ASSERT_TRUE(showing("app-lock-page"));
  const size_t pages = router().stack().size();

  // A dialog and a sheet, open on the screens beneath.
  QQmlComponent probes(_harness->window()->engine());
  probes.setData(R"(
import QtQuick
import Orlind.Controls
Item {
    property int presses: 0
    property alias dialog: dialog
    property alias sheet: sheet
    AppDialog {
        id: dialog
        objectName: "probe-dialog"
        title: "Probe"
        contentItem: TextButton { objectName: "probe-dialog-button"; text: "Press"; onClicked: presses++ }
    }
    BottomSheet {
        id: sheet
        contentItem: TextButton { objectName: "probe-sheet-button"; text: "Sheet"; onClicked: presses++ }
    }
})",
                 QUrl("qrc:/qml/probes.qml"));
  std::unique_ptr<QObject> probe(probes.create(_harness->window()->rootContext()));
  ASSERT_NE(probe, nullptr) << probes.errorString().toStdString();
  qobject_cast<QQuickItem*>(probe.get())->setParentItem(_harness->root());
  QObject* dialog = probe->property("dialog").value<QObject*>();
  QObject* sheet = probe->property("sheet").value<QObject*>();
  QMetaObject::invokeMethod(sheet, "open");
  QMetaObject::invokeMethod(dialog, "open");
  ASSERT_TRUE(showing("probe-dialog-button"));
  ASSERT_TRUE(showing("probe-sheet-button"));
  QQuickItem* button = shown("probe-dialog-button");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return button->opacity() == 1 && dialog->property("opened").toBool(); }));
  const QPointF at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));

  lock().lock();
  ASSERT_TRUE(showing("app-lock-screen"));
  EXPECT_EQ(shown("probe-dialog-button"), nullptr);
  EXPECT_EQ(shown("probe-sheet-button"), nullptr);
  EXPECT_EQ(shown("app-lock-page"), nullptr);
  EXPECT_TRUE(_harness->saveCheckedPng("app_lock_over_dialog_and_sheet", {"passcode-keypad"}));
  // Neither a click where the dialog's button was, nor Escape, nor the back action
  // reaches anything beneath.
  QTest::mouseClick(_harness->window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
  _harness->pressKey(Qt::Key_Escape);
  _harness->pressKey(Qt::Key_Left, Qt::AltModifier);
  _harness->pressKey(Qt::Key_Back);
  drain();
  EXPECT_EQ(probe->property("presses").toInt(), 0);
  EXPECT_EQ(router().stack().size(), pages);
  // A popup that opens while locked stays hidden too.
  QMetaObject::invokeMethod(dialog, "close");
  QMetaObject::invokeMethod(dialog, "open");
  drain();
  EXPECT_EQ(shown("probe-dialog-button"), nullptr);

  // Unlocked, everything is back as it was (Escape closed nothing) and answers again. The
  // click above may have met a key of the lock screen.
  for (int i = 0; i < 4 && shown("passcode-backspace")->isEnabled(); ++i) {
    ASSERT_NO_FATAL_FAILURE(press("passcode-backspace"));
  }
  key("2580");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !lock().locked(); }));
  ASSERT_TRUE(showing("probe-dialog-button"));
  ASSERT_TRUE(showing("probe-sheet-button"));
  EXPECT_TRUE(showing("app-lock-page"));
  EXPECT_EQ(router().stack().size(), pages);
  QMetaObject::invokeMethod(dialog, "close");
  QMetaObject::invokeMethod(sheet, "close");
  // The sheet slides out; while it does it still holds the keys.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !sheet->property("visible").toBool(); }));
  drain();
  _harness->pressKey(Qt::Key_Left, Qt::AltModifier);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return router().stack().size() == pages - 1; }));
}

// The auto-lock as the window tells it: hidden, minimised or without the focus, the app is
// away, and once away for the delay it locks, there and then ("immediately" at once); back
// before that, it stays open.
TEST_F(AppLockInApp, TheWindowGoingAwayLocksWhenTheDelayIsOver) {
  ASSERT_NO_FATAL_FAILURE(enable("2580"));
  ASSERT_NO_FATAL_FAILURE(load("/chats"));
  QQuickWindow* window = _harness->window();
  // The focus going to another window (the app has no second window of its own).
  QWindow elsewhere;
  elsewhere.resize(100, 100);
  enum Away { unfocused, minimised, hidden };
  const auto leave = [&](Away how) {
    if (how == minimised) window->showMinimized();
    if (how == hidden) window->hide();
    if (how == unfocused) {
      elsewhere.show();
      elsewhere.requestActivate();
      ASSERT_TRUE(QmlHarness::waitFor([&] { return elsewhere.isActive() && !window->isActive(); }));
    }
    drain();
  };
  const auto back = [&] {
    elsewhere.hide();
    window->showNormal();
    window->requestActivate();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return window->isExposed() && window->isActive(); }));
    drain();
  };
  struct Case {
    const char* what;
    AutoLock autoLock;
    Away how;
    bool backEarly;  // back a second before the delay is over
  };
  const Case cases[] = {
      {"unfocused, immediately", AutoLock::immediately, unfocused, false},
      {"minimised, immediately", AutoLock::immediately, minimised, false},
      {"unfocused, a minute", AutoLock::minute, unfocused, false},
      {"hidden, a minute", AutoLock::minute, hidden, false},
      {"minimised, five minutes", AutoLock::fiveMinutes, minimised, false},
      {"minimised, back within the hour", AutoLock::hour, minimised, true},
      {"unfocused, back within the minute", AutoLock::minute, unfocused, true},
  };
  for (const Case& c : cases) {
    // An unlock at the very moment of leaving would count as one made while away.
    _clock->advance(1000);
    lock().setAutoLock(c.autoLock);
    ASSERT_NO_FATAL_FAILURE(back());
    ASSERT_FALSE(lock().locked()) << c.what;
    ASSERT_NO_FATAL_FAILURE(leave(c.how));
    const int delayMs = autoLockSeconds(c.autoLock) * 1000;
    if (delayMs > 0) {
      _clock->advance(delayMs - 1000);
      EXPECT_FALSE(lock().locked()) << c.what;
      if (c.backEarly) {
        ASSERT_NO_FATAL_FAILURE(back());
        _clock->advance(2 * delayMs);
        EXPECT_FALSE(lock().locked()) << c.what << ": the leaving is over";
        continue;
      }
      _clock->advance(1000);
    }
    EXPECT_TRUE(lock().locked()) << c.what << ": while away";
    ASSERT_NO_FATAL_FAILURE(back());
    ASSERT_TRUE(showing("app-lock-screen")) << c.what;
    key("2580");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !lock().locked(); })) << c.what;
  }
}

// "Lock now" on the app lock's page covers the app at once; it is there only while the
// lock is on.
TEST_F(AppLockInApp, LockNowLocksAtOnce) {
  ASSERT_NO_FATAL_FAILURE(load("/settings"));
  ASSERT_TRUE(router().openAppLock());
  ASSERT_TRUE(showing("app-lock-page"));
  EXPECT_FALSE(shown("app-lock-now")) << "only while the lock is on";
  ASSERT_NO_FATAL_FAILURE(enable("2580"));
  ASSERT_TRUE(showing("app-lock-now"));
  EXPECT_EQ(textOf("app-lock-now"), "Lock now");
  ASSERT_NO_FATAL_FAILURE(press("app-lock-now"));
  EXPECT_TRUE(lock().locked());
  ASSERT_TRUE(showing("app-lock-screen"));
  key("2580");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !lock().locked(); }));
  EXPECT_TRUE(showing("app-lock-page"));
}

const QString kOurSession = QStringLiteral("/org/freedesktop/login1/session/c1");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// The login manager of the test's bus: this process is in session "c1".
class LoginManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public slots:
  QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(kOurSession); }
};

// The session's screen locking is leaving the app, on the screen saver's word or on the
// login manager's, and the delay counts from there; another session's lock is not this one's.
TEST_F(AppLockInApp, TheSessionsScreenLockIsLeavingTheApp) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon gave no address";
  QDBusConnection server = bus.server();
  QDBusConnection client = bus.client();
  LoginManager manager;
  ASSERT_TRUE(server.registerObject("/org/freedesktop/login1", &manager, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(server.registerService("org.freedesktop.login1"));
  ASSERT_TRUE(server.registerService("org.freedesktop.ScreenSaver"));
  const auto send = [&](const QString& path, const QString& interface, const QString& name,
                        const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createSignal(path, interface, name);
    m.setArguments(args);
    ASSERT_TRUE(server.send(m));
  };
  const auto saver = [&](bool active) {
    send("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {active});
  };
  const auto unlockWithKeys = [&] {
    ASSERT_TRUE(showing("app-lock-screen"));
    key("2580");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !lock().locked(); }));
  };

  ASSERT_NO_FATAL_FAILURE(enable("2580"));
  lock().setAutoLock(AutoLock::minute);
  ASSERT_NO_FATAL_FAILURE(load("/chats"));
  SessionLockWatch* watch = lock().followSessionLock(client, client);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return watch->sessionPath() == kOurSession; }));
  QSignalSpy changes(watch, &SessionLockWatch::lockedChanged);

  send("/org/freedesktop/login1/session/c2", kSessionInterface, "Lock");
  saver(true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return changes.size() == 1; }));
  _clock->advance(59'000);
  EXPECT_FALSE(lock().locked());
  _clock->advance(1'000);
  EXPECT_TRUE(lock().locked());
  saver(false);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return changes.size() == 2; }));
  EXPECT_FALSE(watch->locked()) << "another session's lock counted";
  ASSERT_NO_FATAL_FAILURE(unlockWithKeys());

  // The login manager's lock of this session, "immediately": locked at once. Its unlock
  // ends the leaving, and so does the screen locker's hint when no unlock comes.
  lock().setAutoLock(AutoLock::immediately);
  send(kOurSession, kSessionInterface, "Lock");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return lock().locked(); }));
  send(kOurSession, kSessionInterface, "Unlock");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !watch->locked(); }));
  ASSERT_NO_FATAL_FAILURE(unlockWithKeys());
  send(kOurSession, kSessionInterface, "Lock");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return lock().locked(); }));
  send(kOurSession, "org.freedesktop.DBus.Properties", "PropertiesChanged",
       {kSessionInterface, QVariantMap{{"LockedHint", false}}, QStringList{}});
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !watch->locked(); }));
  ASSERT_NO_FATAL_FAILURE(unlockWithKeys());
  EXPECT_EQ(changes.size(), 6);
}

}  // namespace
}  // namespace orlind::app

#include "app_lock_cover_test.moc"
