// The app end to end on the real core and the test service: two app instances
// register through the welcome screens, write to each other in the conversation,
// see the delivery and read ticks, and after both restart the history is there.
// The second instance is this program run again as a child (app_instance.h).

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app_instance.h"
#include "data/messaging/messaging_providers.h"
#include "features/onboarding/onboarding_services.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::ChatApp;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr char kChildVariable[] = "ORLIND_E2E_PEER_APP";
const QString kMine = QStringLiteral("+15550007301");
const QString kTheirs = QStringLiteral("+15550007302");

// The second instance, run by the parent test below.
TEST(ChatEndToEndPeerApp, AnswersAsTheSecondApp) {
  if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "run by ChatEndToEnd as its second app";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  ChatApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  const QString other = testing::registerAsPeerApp(app, kTheirs);
  ASSERT_FALSE(other.isEmpty());
  ASSERT_NO_FATAL_FAILURE(app.openChat(other));
  // The open conversation reads what arrives; then the answer goes back.
  const QString theirs = app.idOf("Hello from the first app", false);
  ASSERT_FALSE(theirs.isEmpty());
  ASSERT_TRUE(app.shows("bubble-" + theirs));
  ASSERT_NO_FATAL_FAILURE(app.send("Hello from the second app"));
  const QString mine = app.idOf("Hello from the second app", true);
  ASSERT_FALSE(mine.isEmpty());
  ASSERT_TRUE(app.shows("status-delivered-" + mine) || app.shows("status-read-" + mine));
  EXPECT_TRUE(app.harness().saveCheckedPng("chat_e2e_second_app", {"bubble-" + theirs, "bubble-" + mine}));
  tellParent("sent");

  ASSERT_EQ(fromParent(), QString("restart"));
  app.close();
  ASSERT_NO_FATAL_FAILURE(app.start("/chats/" + other));
  ASSERT_TRUE(app.shows("bubble-" + theirs));
  ASSERT_TRUE(app.shows("bubble-" + mine));
  EXPECT_TRUE(app.harness().saveCheckedPng("chat_e2e_second_app_after_restart", {"bubble-" + theirs, "bubble-" + mine}));
  tellParent("history ok");
}

class ChatEndToEnd : public testing::TwoAppTest {
 protected:
  ChatEndToEnd() : TwoAppTest(kChildVariable, "ChatEndToEndPeerApp.*", {kMine, kTheirs}) {}
};

TEST_F(ChatEndToEnd, TwoAppsWriteBothWaysSeeTheTicksAndKeepTheHistoryAfterARestart) {
  // The second app registers first; its code comes from the service through this side.
  ChatApp app(_service.value("http"));
  QString other;
  ASSERT_NO_FATAL_FAILURE(startIntroduced(app, kMine, kTheirs, other));

  // The chat is started by number: the account the service finds for it is the second app's.
  const QString found = app.lookUp(kTheirs);
  ASSERT_EQ(found, other);
  ASSERT_NO_FATAL_FAILURE(app.openChat(found));
  ASSERT_NO_FATAL_FAILURE(app.send("Hello from the first app"));
  const QString mine = app.idOf("Hello from the first app", true);
  ASSERT_FALSE(mine.isEmpty());
  ASSERT_EQ(fromChild(), QString("sent"));
  const QString theirs = app.idOf("Hello from the second app", false);
  ASSERT_FALSE(theirs.isEmpty());
  ASSERT_TRUE(app.shows("bubble-" + theirs));
  EXPECT_TRUE(app.shows("status-read-" + mine)) << "the second app read it";
  EXPECT_TRUE(app.harness().saveCheckedPng("chat_e2e_first_app", {"bubble-" + mine, "bubble-" + theirs}));

  // Both restart: the same preferences, keychain and data folder each.
  toChild("restart");
  app.close();
  ASSERT_NO_FATAL_FAILURE(app.start("/chats/" + other));
  ASSERT_TRUE(app.shows("bubble-" + mine));
  ASSERT_TRUE(app.shows("bubble-" + theirs));
  EXPECT_TRUE(app.harness().saveCheckedPng("chat_e2e_first_app_after_restart", {"bubble-" + mine, "bubble-" + theirs}));
  ASSERT_EQ(fromChild(), QString("history ok"));
  expectChildPassed();
}
#endif

}  // namespace
}  // namespace orlind::app
