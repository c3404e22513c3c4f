/*
 * Loads the devices screens into an offscreen QML window, clicks and types in them, and checks
 * both what is shown and what reached the fake apis. open() puts the preferences and the Rig's
 * services into the scope before it loads the QML, so the screen finds them from the start. Most
 * tests then act, check the recorded request, answer it through the Rig and wait for the item that
 * the answer brings up.
 */
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QTemporaryDir>

#include "app.h"
#include "harness/demo_scope.h"
#include "shell/preferences_provider.h"
#include "shell/platform/keychain.h"
#include "shell/shared_preferences.h"
#include "data/account/secure_storage.h"
#include "devices/device_fakes.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using namespace orlind::app::testing;
using orlind::testing::QmlHarness;

// One screen of the devices area in an offscreen window, over the test apis.
class DeviceScreen : public ::testing::Test {
 protected:
  // Mode and theme reach the screen through the preferences, which is why they are written before
  // the QML is loaded. To open a second screen in one test, close the first; the Rig and what it
  // has recorded carry over.
  void open(const QString& screen, int width = 420, int height = 860, bool simple = false,
            bool dark = false) {
    prefs = orlind::testing::openTestPreferences(dir);
    prefs->setBool("simple_mode", simple);
    prefs->setString("theme_mode", dark ? "dark" : "light");
    usePreferences(scope, prefs);
    scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    scope.overrideWith<DeviceServices>(deviceServicesProvider,
                                       [this](ProviderScope&) { return rig.makeServices(); });
    harness = std::make_unique<QmlHarness>();
    installRootView(*harness->window()->engine(), scope);
    // The placeholders are filled in order with width, height and type name, so "LinkPage" becomes
    // S.LinkPage. The fixed object name "screen" lets tests find the root of whichever page is
    // open.
    const QString qml = QString(R"(
import QtQuick
import Orlind.Devices as S
Item {
    width: %1; height: %2
    S.%3 { objectName: "screen"; anchors.fill: parent }
})").arg(width).arg(height).arg(screen);
    harness->window()->resize(width, height);
    // ASSERT_TRUE needs a function returning void and leaves open() alone; the calling test goes
    // on after a failed load.
    ASSERT_TRUE(harness->loadText(qml.toUtf8())) << harness->error().toStdString();
  }
  void TearDown() override {
    // The window goes first because its items use objects that the scope provides; disposing the
    // scope before it would leave them bound to destroyed objects.
    harness.reset();
    scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  // False both for a missing item and for a hidden one. Where the item must not exist at all,
  // compare find() with nullptr instead.
  bool shown(const QString& name) {
    QQuickItem* item = harness->find(name);
    return item && item->isVisible();
  }
  // The same order as in TearDown, but the shared preferences are not reset and the Rig keeps its
  // data, so another open() can follow.
  void closeScreen() {
    harness.reset();
    scope.disposeAll();
  }
  // Enters the text with key presses, not through the clipboard. Selecting all and deleting first
  // keeps the text of an earlier attempt from ending up in front of the new one.
  void paste(const QString& text) {
    harness->click(harness->find("scan-paste-field"));
    harness->pressKey(Qt::Key_A, Qt::ControlModifier);
    harness->pressKey(Qt::Key_Delete);
    // An empty text types nothing but is still submitted, which tests the empty field.
    if (!text.isEmpty()) harness->typeText(text);
    harness->click(harness->find("scan-paste-submit"));
  }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  Rig rig;
  orlind::testing::DemoScope scope;
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(DeviceScreen, LinkShowsTheCodeAndItsCountdown) {
  open("LinkPage");
  ASSERT_EQ(rig.link.starts.size(), 1u);
  rig.link.answer(0, rig.in(299'000));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("link-qr"); }));
  QQuickItem* countdown = harness->find("link-countdown");
  ASSERT_NE(countdown, nullptr);
  // 299,000 ms are 299 s, or 4 min 59 s; the manual clock stands still, so the text cannot tick on
  // before this check.
  EXPECT_TRUE(countdown->property("text").toString().contains("4:59"));
  EXPECT_TRUE(shown("link-copy"));
  EXPECT_TRUE(harness->saveCheckedPng("devices-link", {"link-qr", "link-countdown", "code-safety-note"}));
  // The QR code is black on white.
  QQuickItem* qr = harness->find("link-qr");
  EXPECT_EQ(qr->width(), 280);

  harness->click(harness->find("link-cancel"));
  // The fake's cancel() also answers a waiting approval with `expired`; the screen must still
  // cancel once and navigate once.
  EXPECT_EQ(rig.link.sessions[0]->cancels, 1);
  EXPECT_EQ(rig.went, QStringList{"/register"});
}

TEST_F(DeviceScreen, ScanLinkWithoutACameraOpensThePasteFieldAndWarns) {
  open("ScanLinkPage");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("scan-no-camera") && shown("scan-paste-field"); }));
  EXPECT_FALSE(shown("scan-manual"));
  EXPECT_TRUE(harness->saveCheckedPng("devices-scan-link",
                                      {"scan-no-camera", "scan-paste-field", "scan-paste-submit"}));

  harness->click(harness->find("scan-paste-field"));
  harness->typeText("orlind://link?id=abc&pk=def");
  harness->click(harness->find("scan-paste-submit"));
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    auto* d = harness->find("link-suspect-dialog");
    return d && d->isVisible();
  }));
  // A well-formed code alone must not approve anything: the request may go out only after the
  // warning has been confirmed.
  EXPECT_TRUE(rig.devices.approvals.empty());
  harness->savePng("devices-scan-link-warning");
  harness->click(harness->find("link-suspect-yes"));
  ASSERT_EQ(rig.devices.approvals.size(), 1u);
  // The test enters no name, so this is the one the screen supplies itself.
  EXPECT_EQ(rig.devices.approvals[0].name, "Computer");
  // Set by approveLink() alone, so the size check above has to pass before this reply can be
  // called.
  rig.devices.pending(qint64(2));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("scan-finish"); }));
  EXPECT_TRUE(harness->saveCheckedPng("devices-scan-link-done", {"scan-finish"}));
}

TEST_F(DeviceScreen, DevicesListThisDeviceFirstWithSignOut) {
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  // Given in the order 2, 1, 3 with device 1 marked as this device. The screen must move it to the
  // top and leave 2 before 3, so the rows read 1, 2, 3.
  rig.devices.devices = {{2, "Work laptop", t, false},
                         {1, "Android", std::nullopt, true},
                         {3, "Desktop", std::nullopt, false}};
  open("DevicesPage");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("device-1") && shown("device-3"); }));
  EXPECT_LT(harness->find("device-1")->y(), harness->find("device-2")->y());
  EXPECT_LT(harness->find("device-2")->y(), harness->find("device-3")->y());
  EXPECT_EQ(harness->find("revoke-1"), nullptr);  // this device cannot be signed out here
  EXPECT_TRUE(shown("devices-back"));  // narrow window
  // The hint above the rows and the desktop note below them scroll with the list.
  for (const char* name : {"devices-hint", "devices-desktop-hint"}) {
    ASSERT_TRUE(shown(name)) << name;
    EXPECT_FALSE(harness->find(name)->property("text").toString().isEmpty()) << name;
  }
  EXPECT_LT(harness->find("devices-hint")->y(), harness->find("device-1")->y());
  EXPECT_GT(harness->find("devices-desktop-hint")->y(), harness->find("device-3")->y());
  EXPECT_TRUE(harness->saveCheckedPng("devices-list", {"device-1", "device-2", "revoke-2"}));

  harness->click(harness->find("revoke-2"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("revoke-confirm"); }));
  harness->click(harness->find("revoke-confirm"));
  ASSERT_EQ(rig.devices.revokes, std::vector<qint64>{2});
  // The test never answers the revoke request, so the button has to disappear while the reply is
  // still open.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness->find("revoke-2") == nullptr; }));
}

TEST_F(DeviceScreen, SimpleModeDropsTheCopyButtonAndSpellsOutSignOut) {
  rig.devices.devices = {{1, "Android", std::nullopt, true}, {2, "Laptop", std::nullopt, false}};
  open("DevicesPage", 420, 860, true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("revoke-2"); }));
  EXPECT_EQ(harness->find("revoke-2")->property("text").toString(), "Sign out");
  // Closes the first screen by hand, window before scope, so that open() can set up the second one
  // in the same test.
  harness.reset();
  scope.disposeAll();

  open("LinkPage", 420, 860, true);
  rig.link.answer(0, rig.in(60'000));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("link-qr"); }));
  // The missing copy button means something only once the QR code is visible, hence the wait
  // before it; the safety note must stay in simple mode.
  EXPECT_FALSE(shown("link-copy"));
  EXPECT_TRUE(shown("code-safety-note"));
}

TEST_F(DeviceScreen, TheThreeScreensInLightAndDark) {
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  for (const bool dark : {false, true}) {
    const QString look = dark ? "dark" : "light";
    SCOPED_TRACE(look.toStdString());
    rig.devices.devices = {{1, "Android", std::nullopt, true}, {2, "Work laptop", t, false}};
    open("DevicesPage", 420, 860, false, dark);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("revoke-2"); }));
    const QColor background = harness->find("screen")->property("color").value<QColor>();
    // Lightness runs from 0 to 255. Comparing the result with `dark` checks both rounds: below 128
    // in the dark theme, 128 or more in the light one.
    EXPECT_EQ(background.lightness() < 128, dark) << background.name().toStdString();
    // The theme is part of the name, so the second round does not overwrite the pictures of the
    // first.
    EXPECT_TRUE(harness->saveCheckedPng("devices-list-" + look, {"device-1", "device-2", "revoke-2"}));
    closeScreen();

    // The Rig outlives the screens. Without this, the second round would count two starts, and
    // answer(0) would reply to the page already closed.
    rig.link.starts.clear();
    open("LinkPage", 420, 860, false, dark);
    ASSERT_EQ(rig.link.starts.size(), 1u);
    rig.link.answer(0, rig.in(120'000));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("link-qr"); }));
    EXPECT_TRUE(harness->saveCheckedPng("devices-link-" + look, {"link-qr", "link-countdown", "link-copy"}));
    closeScreen();

    open("ScanLinkPage", 420, 860, false, dark);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("scan-paste-field"); }));
    paste("https://example.com/?id=a&pk=b");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("scan-error"); }));
    EXPECT_TRUE(harness->saveCheckedPng("devices-scan-link-" + look,
                                        {"scan-no-camera", "scan-error", "scan-paste-field"}));
    closeScreen();
  }
}

// Pasted text is outside input: whatever is not a link code of this app is refused on the
// spot with the screen's message, and nothing reaches the devices api.
TEST_F(DeviceScreen, ForeignOrMalformedPastedCodesAreRefusedWithTheMessage) {
  open("ScanLinkPage");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("scan-paste-field"); }));
  const QString refused = "This is not a Orlind link code. Scan the code shown on the computer.";
  // Most entries break one rule of an otherwise plausible code, so a check that is dropped shows
  // up as the one case that gets through.
  const QString cases[] = {
      "https://evil.example/link?id=a&pk=b",   // another scheme
      "orlind://chat?id=a&pk=b",               // another host
      "orlind://link?id=a",                    // no key
      "orlind://link?id=a&id=b&pk=c",          // a parameter twice
      "orlind://link?id=a%0Ab&pk=c",           // a line break once decoded
      "javascript:alert(1)//orlind://link?id=a&pk=b",
      QString(QChar(0x202E)) + "orlind://link?id=a&pk=b",  // a direction override in front
      "orlind://link?id=" + QString(5000, 'a') + "&pk=b",   // far too long
      "",
  };
  // All cases go through the same open page, so a refusal must also leave the field ready for the
  // next attempt.
  for (const QString& text : cases) {
    // Cut to 60 characters so that the case with 5,000 letters does not flood the failure output.
    SCOPED_TRACE(text.left(60).toStdString());
    paste(text);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("scan-error"); }));
    EXPECT_EQ(harness->find("scan-error")->property("text").toString(), refused);
    EXPECT_TRUE(shown("scan-paste-field")) << "scanning goes on";
    EXPECT_FALSE(shown("link-suspect-dialog"));
  }
  // One check after the loop covers all cases, since the list of approvals only grows.
  EXPECT_TRUE(rig.devices.approvals.empty());
}

// A wide window shows no settings beside the page: the way back is there too.
TEST_F(DeviceScreen, WideDevicesWindowKeepsItsBackButton) {
  // 900 wide against the default 420, at which the list test above expects the same button.
  open("DevicesPage", 900, 600);
  EXPECT_TRUE(shown("devices-back"));
}

}  // namespace
}  // namespace orlind::app
