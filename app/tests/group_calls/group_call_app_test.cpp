#include <gtest/gtest.h>

#include <QAccessible>

#include "calls/call_services.h"
#include "calls/group/group_call_services.h"
#include "calls/ui/group_call_controller_view.h"
#include "shell/state/scope_of.h"
#include "groups/group_root_view.h"
#include "harness/fake_rtc.h"

namespace orlind::app::testing {
namespace {

using calls::GroupCallPhase;
using calls::GroupCallSignalKind;

// The whole app on the demo repository, its group call on fake WebRTC: the header's button,
// the host above every screen, the return bar and a group's banner, as the person meets them.
class GroupCallInTheApp : public GroupRootView<FakeMessagingRepository> {
 protected:
  void SetUp() override {
    calls::rtc::useRtcPlatform(_scope, _rtc);
    GroupRootView::SetUp();
  }
  void TearDown() override {
    GroupRootView::TearDown();
  }
  calls::GroupCallServices& services() { return _scope.read(calls::groupCallServicesProvider); }
  calls::GroupCallController& controller() { return services().controller(); }
  calls::FakeGroupCallTransport& transport() {
    return static_cast<calls::FakeGroupCallTransport&>(services().transport());
  }
  calls::GroupCallViewModel& model() { return _scope.read(calls::groupCallViewProvider).model(); }
  // Opens the chat of a new group with Anna.
  QString openGroup() {
    const QString group = groupWith({kAnnaId});
    EXPECT_FALSE(group.isEmpty());
    load("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(group)));
    EXPECT_TRUE(showing("chat-page"));
    return group;
  }

  // Anna's device says it is in a call of the group.
  calls::GroupCallSignalIn annaJoins(const QString& group) {
    calls::GroupCallSignalIn join;
    join.chatId = group;
    join.from = {kAnnaId, 1};
    join.callId = QByteArray(16, '\x3c');
    join.kind = GroupCallSignalKind::join;
    join.roster = {{kAnnaId, 1}};
    transport().deliver(join);
    return join;
  }

  calls::rtc::FakeRtcPlatform _rtc{std::make_shared<calls::rtc::FakeRtcNetwork>()};
};

TEST_F(GroupCallInTheApp, TheCallButtonStartsTheCallOnItsPageAboveTheChatAndTheBarBringsItBack) {
  // The app keeps the call's holders from its start: a call rings whatever screen is open.
  EXPECT_NE(madeHolder(&_scope, calls::groupCallSystemProvider), nullptr);
  EXPECT_NE(madeHolder(&_scope, calls::groupCallViewProvider), nullptr);
  const QString group = openGroup();
  EXPECT_FALSE(shown("group-call-banner"));
  EXPECT_FALSE(shown("group-call-return-bar"));

  press("group-call-start");
  EXPECT_EQ(controller().phase(), GroupCallPhase::active);
  EXPECT_EQ(controller().chatId(), group);
  ASSERT_EQ(transport().announcements.size(), 1u);
  EXPECT_FALSE(transport().announcements[0].video);
  ASSERT_TRUE(showing("group-call-page"));
  // The own tile stands on the stage from the start, and the chat stays beneath the page.
  const QString me = transport().participant.id();
  EXPECT_TRUE(showing("group-call-tile-" + me));
  EXPECT_TRUE(shown("chat-page"));
  // Being in this very call, the group's banner stays hidden.
  EXPECT_FALSE(shown("group-call-banner"));

  // A back press minimises the page: the bar above the chat, which still answers.
  _scope.read(routerProvider).back();
  drain();
  ASSERT_TRUE(showing("group-call-return-bar"));
  EXPECT_FALSE(shown("group-call-page"));
  EXPECT_EQ(_scope.read(routerProvider).location(), "/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(group)));
  QQuickItem* bar = shown("group-call-return-bar");
  QQuickItem* chat = shown("chat-page");
  ASSERT_TRUE(bar && chat);
  EXPECT_GE(chat->mapToScene(QPointF(0, 0)).y(), bar->height() - 0.5);
  EXPECT_TRUE(textOf("group-call-return-text").endsWith("Group call: click to return"));

  // A second press while the call runs says why, in the chat's snack.
  press("group-call-start");
  ASSERT_TRUE(showing("snack-bar-text"));
  EXPECT_EQ(textOf("snack-bar-text"), "Finish the current call first");
  EXPECT_EQ(transport().announcements.size(), 1u);

  // The bar brings the page back; the bar's leave ends the call and everything goes.
  model().restore();
  ASSERT_TRUE(showing("group-call-page"));
  EXPECT_FALSE(shown("group-call-return-bar"));
  model().minimise();
  ASSERT_TRUE(showing("group-call-return-bar"));
  QQuickItem* leave = shown("group-call-return-leave");
  ASSERT_TRUE(leave);
  _harness->click(leave);
  drain();
  EXPECT_EQ(controller().phase(), GroupCallPhase::idle);
  EXPECT_TRUE(gone("group-call-return-bar"));
  EXPECT_FALSE(shown("group-call-page"));
  EXPECT_TRUE(shown("chat-page"));
}

TEST_F(GroupCallInTheApp, TheVideoButtonStartsAVideoCall) {
  openGroup();
  press("group-call-start-video");
  EXPECT_EQ(controller().phase(), GroupCallPhase::active);
  ASSERT_EQ(transport().announcements.size(), 1u);
  EXPECT_TRUE(transport().announcements[0].video);
  EXPECT_TRUE(controller().cameraOn());
  controller().leave();
  EXPECT_TRUE(gone("group-call-page"));
  // The page's blends end before the window goes.
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(600));
}

// On a computer with no microphone and nothing to play sound on, found as the one-to-one
// call finds them, the page says both; the call goes on listening, and once a microphone is
// there "Try again" opens it.
TEST_F(GroupCallInTheApp, OnAComputerWithoutSoundDevicesThePageSaysWhatIsMissing) {
  auto& oneToOne = _scope.read(calls::callServicesProvider);
  oneToOne.setAudioDevices([] { return calls::CallAudioDevices{false, false}; });
  openGroup();
  clickWhenStill("group-call-start");
  ASSERT_EQ(controller().phase(), GroupCallPhase::active);
  ASSERT_TRUE(showing("group-call-mic-refused"));
  EXPECT_EQ(textOf("group-call-mic-refused"),
            "Nobody hears you: no microphone was found on this computer. Connect one and try again.");
  ASSERT_TRUE(showing("group-call-no-speaker"));
  EXPECT_EQ(textOf("group-call-no-speaker"),
            QString::fromUtf8("You can\u2019t hear them: no speaker or headphones were found on this computer."));
  EXPECT_TRUE(controller().micFailed()) << "listens only, and the others see it muted";
  EXPECT_EQ(_rtc.microphoneOpens, 0);

  oneToOne.setAudioDevices([] { return calls::CallAudioDevices{true, true}; });
  clickWhenStill("group-call-mic-retry");
  EXPECT_TRUE(gone("group-call-mic-refused"));
  EXPECT_TRUE(gone("group-call-no-speaker"));
  EXPECT_FALSE(controller().micFailed());
  controller().leave();
  EXPECT_TRUE(gone("group-call-page"));
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(600));
}

TEST_F(GroupCallInTheApp, TheGroupsBannerShowsACallHeardThereAndJoinsIt) {
  const QString group = openGroup();
  const calls::GroupCallSignalIn join = annaJoins(group);
  ASSERT_TRUE(showing("group-call-banner"));
  EXPECT_EQ(textOf("group-call-banner-text"), "Group call · 1 in call");
  EXPECT_TRUE(shown("group-call-join"));
  // The banner takes its own room above the messages.
  QQuickItem* banner = shown("group-call-banner");
  EXPECT_GT(banner->height(), 0);

  // While a one-to-one call is on, the banner's join is refused and the chat says why.
  auto& oneToOne = _scope.read(calls::callServicesProvider).controller();
  ASSERT_TRUE(oneToOne.startCall(kAnnaId, false));
  press("group-call-join");
  EXPECT_EQ(controller().phase(), GroupCallPhase::idle);
  ASSERT_TRUE(showing("snack-bar-text"));
  EXPECT_EQ(textOf("snack-bar-text"), "Finish the current call first");
  oneToOne.hangUp();
  oneToOne.dismiss();
  drain();

  press("group-call-join");
  EXPECT_EQ(controller().phase(), GroupCallPhase::active);
  EXPECT_EQ(controller().callId(), join.callId);
  EXPECT_TRUE(showing("group-call-page"));
  EXPECT_TRUE(gone("group-call-banner"));
  // Joining rings no new call.
  EXPECT_TRUE(transport().announcements.empty());
  controller().leave();
  // The call heard is there still: the banner comes back.
  EXPECT_TRUE(showing("group-call-banner"));
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(600));
}

// A member whose device takes nothing from this one (one who blocked this account, behind a
// wall) signals the call but never answers its connection: its tile says so in words, also
// when it comes back after the call gave up on it, and the words go once it connects.
TEST_F(GroupCallInTheApp, AMemberWhoseDeviceNeverAnswersIsNamedSoOnItsTile) {
  QAccessible::setActive(true);
  const QString group = openGroup();
  const calls::GroupCallSignalIn join = annaJoins(group);
  press("group-call-join");
  ASSERT_EQ(controller().phase(), GroupCallPhase::active);
  const QString anna = join.from.id();
  const QString words = "Not connected: their device does not answer";
  ASSERT_TRUE(showing("group-call-connecting-" + anna));
  EXPECT_FALSE(shown("group-call-unanswered-" + anna));
  auto waitSeconds = [&](int seconds) {
    for (int i = 0; i < seconds; ++i) {
      _clock->advance(1000);
      drain();
    }
  };
  waitSeconds(10);
  EXPECT_FALSE(shown("group-call-unanswered-" + anna)) << "a slow connection is still only connecting";

  waitSeconds(8);
  ASSERT_TRUE(showing("group-call-unanswered-" + anna));
  EXPECT_EQ(textOf("group-call-unanswered-" + anna), words);
  QQuickItem* tile = shown("group-call-tile-" + anna);
  ASSERT_TRUE(tile);
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(tile);
  ASSERT_NE(spoken, nullptr);
  EXPECT_EQ(spoken->text(QAccessible::Name), "Anna, " + words);

  // The call gives up on the connection and the tile goes; her next signal brings it back
  // with the words at once, not with dots for as long again.
  waitSeconds(14);
  ASSERT_TRUE(gone("group-call-tile-" + anna));
  transport().deliver(join);
  ASSERT_TRUE(showing("group-call-tile-" + anna));
  EXPECT_TRUE(showing("group-call-unanswered-" + anna));

  // Once a connection comes up, the words go.
  waitSeconds(1);
  ASSERT_EQ(_rtc.connections.size(), 2u);
  _rtc.connections.back()->forceState(calls::rtc::RtcConnectionState::connected);
  drain();
  EXPECT_TRUE(gone("group-call-unanswered-" + anna));
  EXPECT_FALSE(shown("group-call-connecting-" + anna));
  controller().leave();
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(600));
}

}  // namespace
}  // namespace orlind::app::testing
