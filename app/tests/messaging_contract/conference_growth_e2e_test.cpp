// A conference that grows, end to end: three app instances (this program and two children,
// app_instance.h) on the real core and the test service, with calls on GStreamer's webrtcbin
// over loopback. The first makes a conference "Now" with the second on the New conference
// page, and the second answers; during the call the first adds the third on the group's
// add-members page, and the third sees the call's banner in the group and joins that same
// call from it. Then the first moves the group to a large group from its info page: both
// others are in the new group, the line in the old chat takes each to it, and the old chat
// takes no more messages: a bar in its composer's place leads to the new chat.

#include <gtest/gtest.h>

#include <QUrl>

#include "app_instance.h"
#include "calls/call_platform.h"
#include "calls/call_services.h"
#include "calls/group/group_call_services.h"
#include "data/messaging/chat_state.h"
#include "features/groups/groups_v2_providers.h"
#include "group_calls/counting_devices.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kTurn(300);
constexpr char kBobVariable[] = "ORLIND_E2E_GROWTH_BOB";
constexpr char kDaveVariable[] = "ORLIND_E2E_GROWTH_DAVE";
const QString kAlice = QStringLiteral("+15550007801");
const QString kBob = QStringLiteral("+15550007802");
const QString kDave = QStringLiteral("+15550007803");

QString route(const QString& chatId) {
  return "/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(chatId));
}

// An app instance whose calls run on GStreamer with the counting test media.
class GrowthApp : public testing::ChatApp {
 public:
  explicit GrowthApp(const QString& serverUrl) : ChatApp(serverUrl) {
    rtc = std::make_unique<calls::rtc::gst::GstRtcPlatform>(
        devices, calls::rtc::gst::GstRtcOptions{{QStringLiteral("127.0.0.1")}});
    rtcPlatform = rtc.get();
  }
  ~GrowthApp() { close(); }
  calls::GroupCallController& call() {
    return scope().read(calls::groupCallServicesProvider).controller();
  }
  QString callHex() {
    return call().callId() ? QString::fromLatin1(call().callId()->toHex()) : QString();
  }
  bool inCallOf(const QString& chatId) {
    return QmlHarness::waitFor(
        [&] {
          return call().phase() == calls::GroupCallPhase::active && call().chatId() == chatId;
        },
        120s);
  }
  // Whether the groups-v2 info of the chat has come in with `members` members.
  bool inLargeGroup(const QString& chatId, int members) {
    auto& infos = scope().read(groupV2InfoProvider);
    return QmlHarness::waitFor(
        [&] {
          const auto& i = infos.info(chatId);
          return i && i->memberCount == members;
        },
        120s);
  }
  // The old chat's line of the move, pressed: it opens the new chat.
  void followTheMove(const QString& oldChat, const QString& newChat) {
    QString line;
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
          for (const ChatMessage& m : added)
            if (m.chatId == oldChat && m.groupEvent &&
                m.groupEvent->kind == GroupEventKind::Upgraded)
              line = m.id;
          return !line.isEmpty();
        },
        120s))
        << "the move's line reached the old chat";
    go(route(oldChat));
    ASSERT_TRUE(shows("notice-open-" + line)) << "the move's line is a link";
    click("notice-open-" + line);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return where() == route(newChat); }, 30s))
        << where().toStdString();
    ASSERT_NO_FATAL_FAILURE(findsTheOldChatClosed(oldChat, newChat));
  }
  // The old chat is history: a bar in the composer's place leads to the new chat.
  void findsTheOldChatClosed(const QString& oldChat, const QString& newChat) {
    go(route(oldChat));
    ASSERT_TRUE(shows("group-moved-open")) << "the old chat takes no more messages";
    click("group-moved-open");
    EXPECT_TRUE(QmlHarness::waitFor([&] { return where() == route(newChat); }, 30s))
        << where().toStdString();
  }

  std::shared_ptr<calls::testing::CountingDevices> devices =
      std::make_shared<calls::testing::CountingDevices>();
  std::unique_ptr<calls::rtc::gst::GstRtcPlatform> rtc;
};

// The parent's line `word <argument>`; empty when another line came.
QString expectLine(const QString& word) {
  const auto line = fromParent();
  EXPECT_TRUE(line && line->startsWith(word + " ")) << line.value_or("no line").toStdString();
  return line && line->startsWith(word + " ") ? line->mid(word.size() + 1) : QString();
}

void openChild(GrowthApp& app, const QString& phone) {
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_FALSE(testing::registerAsPeerApp(app, phone).isEmpty());
  tellParent("ready");
}

// The group moved: the member is in the new one, and the old chat's line takes it there.
void followsTheMove(GrowthApp& app, const QString& group) {
  const QString large = expectLine("moved");
  ASSERT_FALSE(large.isEmpty());
  EXPECT_TRUE(app.inLargeGroup(large, 3)) << "the large group reached this member";
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return app.scope().read(chatListProvider).find(large) != nullptr; }, 60s))
      << "the chat list shows the large group";
  // Under the group's own name, not as a chat of nobody.
  const auto nameIn = [&](const QString& chat) {
    const ChatSummary* row = app.scope().read(chatListProvider).find(chat);
    return row ? row->name.value_or(QString()) : QString();
  };
  EXPECT_FALSE(nameIn(group).isEmpty());
  EXPECT_TRUE(QmlHarness::waitFor([&] { return nameIn(large) == nameIn(group); }, 30s))
      << "the new chat is listed as \"" << nameIn(large).toStdString() << "\", the old one as \""
      << nameIn(group).toStdString() << "\"";
  ASSERT_NO_FATAL_FAILURE(app.followTheMove(group, large));
  tellParent("followed");
  ASSERT_EQ(fromParent(), QString("bye"));
}

// Both others end the same way: each leaves the call when told, and then follows the move.
void leavesAndFollowsTheMove(GrowthApp& app, const QString& group) {
  ASSERT_EQ(fromParent(), QString("leave"));
  app.click("group-call-leave");
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return app.call().phase() == calls::GroupCallPhase::idle; }, 60s));
  tellParent("left");
  followsTheMove(app, group);
}

// The second app: rings for the conference and answers it.
TEST(ConferenceGrowthMembers, SecondAppAnswersAndFollowsTheMove) {
  if (qEnvironmentVariableIsEmpty(kBobVariable)) GTEST_SKIP() << "run by ConferenceGrowthEndToEnd";
  GrowthApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(openChild(app, kBob));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.visible("incoming-group-call"); }, 120s));
  app.click("group-call-accept");
  ASSERT_TRUE(app.shows("group-call-page"));
  const QString group = app.call().chatId();
  ASSERT_TRUE(app.inCallOf(group));
  tellParent("answered " + app.callHex());
  leavesAndFollowsTheMove(app, group);
}

// The third app: added during the call, it sees the call in the group and joins it.
TEST(ConferenceGrowthMembers, ThirdAppJoinsTheRunningCallAndFollowsTheMove) {
  if (qEnvironmentVariableIsEmpty(kDaveVariable)) GTEST_SKIP() << "run by ConferenceGrowthEndToEnd";
  GrowthApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(openChild(app, kDave));
  const QString group = expectLine("added");
  ASSERT_FALSE(group.isEmpty());
  ASSERT_TRUE(app.knowsGroup(group, 3));
  app.go(route(group));
  ASSERT_TRUE(app.shows("composer"));
  ASSERT_TRUE(app.shows("group-call-join")) << "the running call's banner shows in the group";
  app.click("group-call-join");
  ASSERT_TRUE(app.inCallOf(group));
  tellParent("joined " + app.callHex());
  leavesAndFollowsTheMove(app, group);
}

class ConferenceGrowthEndToEnd : public testing::AppsTest {
 protected:
  ConferenceGrowthEndToEnd()
      : AppsTest({{kBobVariable, "ConferenceGrowthMembers.SecondApp*"},
                  {kDaveVariable, "ConferenceGrowthMembers.ThirdApp*"}},
                 {kAlice, kBob, kDave}) {}
  testing::ChildApp& bob() { return *_children[0]; }
  testing::ChildApp& dave() { return *_children[1]; }
};

TEST_F(ConferenceGrowthEndToEnd, AMemberAddedDuringTheCallJoinsItAndTheMoveTakesEveryone) {
  const auto b = childRegisters(bob(), kBob);
  ASSERT_TRUE(b);
  const auto d = childRegisters(dave(), kDave);
  ASSERT_TRUE(d);
  GrowthApp app(_service.value("http"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(registerAndIntroduce(app, kAlice, {*b, *d}));
  ASSERT_EQ(app.lookUp(kBob), b->userId);
  ASSERT_EQ(app.lookUp(kDave), d->userId);
  ASSERT_EQ(bob().next(kTurn), QString("ready"));
  ASSERT_EQ(dave().next(kTurn), QString("ready"));

  // A conference of two, now, from the New conference page; the second answers.
  app.go("/calls/conference");
  ASSERT_TRUE(app.shows("new-conference-page"));
  app.click("group-pick-" + b->userId);
  app.click("conference-audio");
  ASSERT_TRUE(app.shows("conference-when-page"));
  app.click("conference-when-go");
  ASSERT_TRUE(app.shows("group-call-page"));
  const QString group = app.call().chatId();
  const QString call = app.callHex();
  ASSERT_FALSE(call.isEmpty());
  ASSERT_EQ(bob().next(kTurn), "answered " + call);

  // During the call, the third is added on the group's page; it joins the call that runs.
  app.click("group-call-minimize");
  ASSERT_TRUE(app.gone("group-call-page"));
  app.go(route(group) + "/info/add");
  ASSERT_TRUE(app.shows("add-members-page"));
  app.click("group-pick-" + d->userId);
  ASSERT_TRUE(app.shows("group-chip-" + d->userId));
  app.click("group-add-confirm");
  ASSERT_TRUE(app.knowsGroup(group, 3));
  dave().send("added " + group);
  EXPECT_EQ(dave().next(kTurn), "joined " + call)
      << "the third joined the call that ran, not one of its own";
  const calls::GroupCallParticipant third{d->userId, d->deviceId.toUInt()};
  EXPECT_TRUE(QmlHarness::waitFor([&] { return app.call().participants().contains(third); }, 60s));

  // All leave; the group moves to a large group from its info page.
  bob().send("leave");
  dave().send("leave");
  ASSERT_EQ(bob().next(kTurn), QString("left"));
  ASSERT_EQ(dave().next(kTurn), QString("left"));
  app.call().leave();
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return app.call().phase() == calls::GroupCallPhase::idle; }, 60s));
  app.go(route(group) + "/info");
  ASSERT_NO_FATAL_FAILURE(app.clickInList("group-info-list", "group-upgrade"));
  app.click("gv2-confirm");
  QString large;
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        const QString at = app.where();
        if (!at.startsWith("/chats/") || at.mid(7).contains('/')) return false;
        large = QUrl::fromPercentEncoding(at.mid(7).toUtf8());
        return large != group;
      },
      120s));
  ASSERT_TRUE(app.inLargeGroup(large, 3));
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return app.scope().read(chatListProvider).find(large) != nullptr; }, 60s))
      << "the mover's chat list shows the large group";
  ASSERT_NO_FATAL_FAILURE(app.findsTheOldChatClosed(group, large));
  bob().send("moved " + large);
  dave().send("moved " + large);
  EXPECT_EQ(bob().next(kTurn), QString("followed"));
  EXPECT_EQ(dave().next(kTurn), QString("followed"));
  bob().send("bye");
  dave().send("bye");
  expectChildPassed(bob(), "the second app's own checks");
  expectChildPassed(dave(), "the third app's own checks");
}
#endif

}  // namespace
}  // namespace orlind::app
