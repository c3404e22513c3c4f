// The security code end to end on the real core and the test service: two apps
// that wrote to each other show the same twelve groups of five digits; marking
// verified checks the digest; when the second app's account gains a new device
// (it registers again on a fresh computer), the first app's next send asks
// before anything goes out, and "Send anyway" sends. The second app is this
// program run again as a child (app_instance.h).

#include <gtest/gtest.h>

#include <QQuickItem>

#include "app_instance.h"
#include "data/messaging/messaging_providers.h"
#include "features/safety/peer_trust.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::ChatApp;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr char kChildVariable[] = "ORLIND_E2E_SAFETY_PEER";
const QString kMine = QStringLiteral("+15550007501");
const QString kTheirs = QStringLiteral("+15550007502");

// The groups the open security code page shows, once all twelve are there.
QStringList shownGroups(testing::AppInstance& app) {
  QStringList groups;
  QmlHarness::waitFor(
      [&] {
        groups.clear();
        for (int i = 0; i < 12; ++i) {
          QQuickItem* g = app.harness().find(QStringLiteral("safety-group-%1").arg(i));
          if (!g || !g->isVisible()) return false;
          groups << g->property("text").toString();
        }
        return true;
      },
      60s);
  return groups;
}

// The second app, run by the parent test below.
TEST(SafetyEndToEndPeerApp, ShowsItsCodeAndRegistersAgain) {
  if (qEnvironmentVariableIsEmpty(kChildVariable))
    GTEST_SKIP() << "run by SafetyEndToEnd as its second app";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  const QString url = qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP");
  auto app = std::make_unique<ChatApp>(url);
  ASSERT_NO_FATAL_FAILURE(app->start("/chats"));
  const QString other = testing::registerAsPeerApp(*app, kTheirs);
  ASSERT_FALSE(other.isEmpty());
  ASSERT_NO_FATAL_FAILURE(app->openChat(other));
  ASSERT_FALSE(app->idOf("Hello before comparing", false).isEmpty());

  ASSERT_EQ(fromParent(), QString("show the code"));
  app->go(safetyNumberLocation(other, true));
  const QStringList groups = shownGroups(*app);
  ASSERT_EQ(groups.size(), 12);
  EXPECT_TRUE(app->harness().saveCheckedPng("safety_e2e_second_app_code", {"safety-digits"}));
  tellParent("groups " + groups.join(' '));

  // A fresh computer of the same account: new keys the first app has not seen.
  ASSERT_EQ(fromParent(), QString("register again"));
  app.reset();
  ChatApp again(url);
  ASSERT_NO_FATAL_FAILURE(again.start("/chats"));
  EXPECT_EQ(testing::registerAsPeerApp(again, kTheirs), other);
  tellParent("registered again");
  EXPECT_EQ(fromParent(), QString("done"));
}

class SafetyEndToEnd : public testing::TwoAppTest {
 protected:
  SafetyEndToEnd() : TwoAppTest(kChildVariable, "SafetyEndToEndPeerApp.*", {kMine, kTheirs}) {}
};

TEST_F(SafetyEndToEnd, TheCodesMatchMarkingChecksTheDigestAndAKeyChangeAsksBeforeTheNextSend) {
  ChatApp app(_service.value("http"));
  QString other;
  ASSERT_NO_FATAL_FAILURE(startIntroduced(app, kMine, kTheirs, other));
  ASSERT_NO_FATAL_FAILURE(app.openChat(other));
  ASSERT_NO_FATAL_FAILURE(app.send("Hello before comparing"));
  ASSERT_FALSE(app.idOf("Hello before comparing", true).isEmpty());

  // Both pages show the same twelve groups of five digits.
  app.go(safetyNumberLocation(other, true));
  const QStringList mine = shownGroups(app);
  ASSERT_EQ(mine.size(), 12);
  for (const QString& g : mine) EXPECT_TRUE(g.size() == 5 && g.toInt() >= 0) << g.toStdString();
  toChild("show the code");
  EXPECT_EQ(fromChild(), "groups " + mine.join(' '));
  EXPECT_TRUE(app.harness().saveCheckedPng("safety_e2e_first_app_code",
                                           {"safety-digits", "safety-mark-verified"}));

  // A digest that is not the current one marks nothing; the shown one does.
  std::optional<MessagingResult<bool>> stale;
  app.port(trustPortProvider)->markVerified(other, QByteArray(32, '\x01'),
                          [&](MessagingResult<bool> r) { stale = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return stale.has_value(); }, 60s));
  ASSERT_TRUE(*stale);
  EXPECT_FALSE(**stale);
  EXPECT_FALSE(app.visible("safety-verified-badge"));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return app.harness().find("safety-mark-verified")->isEnabled(); }, 60s));
  app.click("safety-mark-verified");
  ASSERT_TRUE(app.shows("safety-verified-badge"));
  EXPECT_TRUE(app.harness().saveCheckedPng("safety_e2e_verified", {"safety-verified-badge"}));

  // The second app's account gains a device: the first app's verification breaks.
  // (Past the service's resend wait, so the number can get a code again.)
  ASSERT_EQ(_service.ask("shift 61"), QString("ok"));
  toChild("register again");
  ASSERT_EQ(fromChild(), "code? " + kTheirs);
  toChild("code " + codeOf(kTheirs));
  const auto user = fromChild();
  ASSERT_TRUE(user && user->startsWith("user " + other + " "))
      << user.value_or("no answer").toStdString();
  toChild("peer " + app.account().userId);
  ASSERT_EQ(fromChild(), QString("registered again"));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        // A fresh fetch of the device lists shows the new device.
        std::optional<MessagingResult<SafetyNumber>> fetched;
        std::optional<MessagingResult<VerifiedState>> state;
        app.port(trustPortProvider)->safetyNumber(other, true, [&](MessagingResult<SafetyNumber> r) { fetched = r; });
        QmlHarness::waitFor([&] { return fetched.has_value(); }, 20s);
        app.port(trustPortProvider)->peerTrust(other, [&](MessagingResult<VerifiedState> r) { state = r; });
        QmlHarness::waitFor([&] { return state.has_value(); }, 20s);
        return state && *state && **state == VerifiedState::Broken;
      },
      120s));
  ASSERT_TRUE(app.shows("safety-broken-badge"));
  EXPECT_TRUE(app.harness().saveCheckedPng("safety_e2e_broken", {"safety-broken-badge"}));

  // The next send asks first; nothing goes out until "Send anyway".
  ASSERT_NO_FATAL_FAILURE(app.openChat(other));
  ASSERT_TRUE(app.shows("safety-broken-banner"));
  const size_t before = app.added.size();
  ASSERT_NO_FATAL_FAILURE(app.send("After the change"));
  ASSERT_TRUE(app.shows("safety-send-confirm"));
  EXPECT_TRUE(app.harness().saveCheckedPng("safety_e2e_send_question",
                                           {"safety-send-confirm", "safety-send-anyway"}));
  for (size_t i = before; i < app.added.size(); ++i)
    EXPECT_NE(app.added[i].text, "After the change");
  app.click("safety-send-anyway");
  EXPECT_FALSE(app.idOf("After the change", true).isEmpty());
  EXPECT_TRUE(app.harness().saveCheckedPng("safety_e2e_sent_anyway", {"safety-broken-banner"}));
  toChild("done");
  expectChildPassed();
}
#endif

}  // namespace
}  // namespace orlind::app
