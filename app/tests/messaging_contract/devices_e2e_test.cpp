// The devices screens end to end on the real core and the test service, with two app
// instances: a computer without an account shows its link code, the signed-in app
// pastes it on its scan-link screen and asks for the link with the chat history, the
// computer ends up signed in as a second device of the account, both show the copied
// history over their chat lists, both device lists show both devices, and signing the computer out from the first app removes it. The second
// instance is this program run again as a child (app_instance.h).

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <functional>

#include "app_instance.h"
#include "features/onboarding/onboarding_services.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr char kChildVariable[] = "ORLIND_E2E_DEVICES_COMPUTER";
const QString kPhone = QStringLiteral("+15550007401");

// An app instance that signs in through the welcome screens and opens its devices.
class Instance : public testing::AppInstance {
 public:
  using AppInstance::AppInstance;

  void registerThroughWelcome(const QString& phone, const std::function<QString()>& code) {
    ASSERT_TRUE(at("/welcome"));
    click("welcome-continue");
    ASSERT_TRUE(at("/register"));
    click("start-register");
    ASSERT_TRUE(at("/register/phone"));
    type("phone-field", phone);
    click("phone-submit");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return where() != "/register/phone"; }, 60s));
    if (where() == "/register/code") {
      type("code-field", code());
      ASSERT_TRUE(QmlHarness::waitFor([&] { return where() != "/register/code"; }, 60s));
    }
    // A new account asks for a profile next; neither that nor a restore is what this test is about.
    auto& onboarding = scope().read(onboarding::onboardingServicesProvider);
    onboarding.restorePending.set(false);
    onboarding.profileSetupPending.set(false);
    ASSERT_TRUE(at("/permissions")) << where().toStdString();
    click("permissions-allow");
    ASSERT_TRUE(at("/chats")) << where().toStdString();
    ASSERT_FALSE(session().isDemo());
  }
  // The devices screen afresh (a new page loads the list again).
  void openDevices() {
    go("/chats");
    ASSERT_TRUE(at("/chats"));
    go("/settings/devices");
    ASSERT_TRUE(at("/settings/devices"));
  }
};

QString device(qint64 id) { return "device-" + QString::number(id); }
// The chat list's history banner, once its line starts with `start`.
bool historySays(testing::AppInstance& app, const QString& start) {
  return QmlHarness::waitFor(
      [&] {
        QQuickItem* line = app.harness().find("history-text");
        return line && line->isVisible() && line->property("text").toString().startsWith(start);
      },
      60s);
}
QString revoke(qint64 id) { return "revoke-" + QString::number(id); }

// The computer, run by the parent test below.
TEST(DevicesEndToEndComputer, LinksAndListsAsTheSecondApp) {
  if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "run by DevicesEndToEnd as its computer";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  Instance app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"), true);
  ASSERT_NO_FATAL_FAILURE(app.start("/register"));
  ASSERT_TRUE(app.at("/register"));
  app.click("start-link");
  ASSERT_TRUE(app.at("/register/link"));
  // The code comes from a link session of the core on the service.
  ASSERT_TRUE(app.shows("link-qr"));
  ASSERT_TRUE(app.shows("link-countdown"));
  EXPECT_TRUE(app.harness().saveCheckedPng("devices_e2e_link_page", {"link-qr", "link-countdown"}));
  app.click("link-copy");
  const QString code = QGuiApplication::clipboard()->text();
  ASSERT_TRUE(code.startsWith("orlind://link?id=")) << code.toStdString();
  tellParent("code " + code);

  // The phone's answer, with its own device id.
  const auto answer = fromParent();
  ASSERT_TRUE(answer && answer->startsWith("approved ")) << answer.value_or("no answer").toStdString();
  const qint64 phoneDevice = answer->section(' ', 1).toLongLong();
  // The link went through: this screen signs the new device in by itself.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !app.account().userId.isEmpty(); }, 60s));
  const Account me = app.account();
  tellParent("device " + QString::number(me.deviceId));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !app.session().isDemo(); }));
  auto& onboarding = app.scope().read(onboarding::onboardingServicesProvider);
  onboarding.restorePending.set(false);
  onboarding.profileSetupPending.set(false);
  // The phone's chats arrive: the banner over the chat list says so until it is hidden.
  app.go("/chats");
  ASSERT_TRUE(app.at("/chats"));
  ASSERT_TRUE(historySays(app, "Chats copied from your phone:"));
  EXPECT_TRUE(app.harness().saveCheckedPng("devices_e2e_computer_history", {"history-banner", "history-dismiss"}));
  app.click("history-dismiss");
  ASSERT_TRUE(app.gone("history-banner"));
  ASSERT_NO_FATAL_FAILURE(app.openDevices());
  ASSERT_TRUE(app.shows(device(me.deviceId)));
  ASSERT_TRUE(app.shows(device(phoneDevice)));
  EXPECT_FALSE(app.visible(revoke(me.deviceId))) << "this device is not signed out from here";
  EXPECT_TRUE(app.visible(revoke(phoneDevice)));
  EXPECT_LT(app.harness().find(device(me.deviceId))->y(), app.harness().find(device(phoneDevice))->y());
  EXPECT_TRUE(app.harness().saveCheckedPng("devices_e2e_computer_list", {device(me.deviceId), device(phoneDevice)}));
  tellParent("listed");
  // Signed out from the phone: the service refuses this device, and the app lets the account go.
  ASSERT_EQ(fromParent(), QString("revoked"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.account().userId.isEmpty(); }, 60s));
  tellParent("signed out");
  ASSERT_EQ(fromParent(), QString("bye"));
}

class DevicesEndToEnd : public testing::TwoAppTest {
 protected:
  DevicesEndToEnd() : TwoAppTest(kChildVariable, "DevicesEndToEndComputer.*", {}) {}
};

TEST_F(DevicesEndToEnd, ComputerLinksBothListsShowBothAndSignOutRemovesIt) {
  const auto codeLine = fromChild();
  ASSERT_TRUE(codeLine && codeLine->startsWith("code ")) << codeLine.value_or("no answer").toStdString();
  const QString linkCode = codeLine->mid(5);

  Instance app(_service.value("http"), false);
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(app.registerThroughWelcome(kPhone, [&] { return codeOf(kPhone); }));
  const Account me = app.account();

  // The core's list: this device alone, and it cannot be signed out here.
  ASSERT_NO_FATAL_FAILURE(app.openDevices());
  ASSERT_TRUE(app.shows(device(me.deviceId)));
  EXPECT_FALSE(app.visible(revoke(me.deviceId)));

  // The pasted code is a link code, so it is taken after the warning; the approval carries
  // the chat history, and the computer signs itself in.
  app.go("/settings/devices/link");
  ASSERT_TRUE(app.at("/settings/devices/link"));
  ASSERT_TRUE(app.shows("scan-paste-field")) << "no camera here: the paste field is open";
  app.type("scan-paste-field", linkCode);
  app.click("scan-paste-submit");
  app.click("link-suspect-yes");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.visible("scan-failed") || app.visible("scan-done"); }, 60s));
  ASSERT_TRUE(app.visible("scan-done")) << "the approval with the history was refused";
  // The approval shows the copy this phone sends.
  ASSERT_TRUE(app.shows("history-progress"));
  toChild("approved " + QString::number(me.deviceId));
  const auto linked = fromChild();
  ASSERT_TRUE(linked && linked->startsWith("device ")) << linked.value_or("no answer").toStdString();
  const qint64 computer = linked->mid(7).toLongLong();
  ASSERT_NE(computer, me.deviceId);
  ASSERT_EQ(fromChild(), QString("listed"));
  app.go("/chats");
  ASSERT_TRUE(app.at("/chats"));
  ASSERT_TRUE(historySays(app, "Chats copied:"));
  app.click("history-dismiss");
  ASSERT_TRUE(app.gone("history-banner"));

  ASSERT_NO_FATAL_FAILURE(app.openDevices());
  ASSERT_TRUE(app.shows(device(computer)));
  ASSERT_TRUE(app.visible(device(me.deviceId)));
  EXPECT_TRUE(app.harness().saveCheckedPng("devices_e2e_phone_list", {device(me.deviceId), device(computer)}));
  app.click(revoke(computer));
  app.click("revoke-confirm");
  ASSERT_TRUE(app.gone(device(computer)));
  EXPECT_TRUE(app.visible(device(me.deviceId)));
  // The core's list agrees once read again.
  ASSERT_NO_FATAL_FAILURE(app.openDevices());
  ASSERT_TRUE(app.shows(device(me.deviceId)));
  EXPECT_FALSE(app.visible(device(computer)));

  toChild("revoked");
  ASSERT_EQ(fromChild(), QString("signed out"));
  toChild("bye");
  expectChildPassed("the computer's own checks");
}
#endif

}  // namespace
}  // namespace orlind::app
