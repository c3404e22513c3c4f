#include <gtest/gtest.h>

#include "calls/ui/group_call_controller_view.h"
#include "harness/demo_scope.h"
#include "group_calls/group_mesh.h"
#include "harness/fake_rtc.h"

namespace orlind::app::calls::testing {
namespace {

using Kind = GroupCallSignalKind;

// Ann, Bob and Cleo's controllers on fake WebRTC over one fake network; the view is Bob's.
struct ViewMesh : GroupMesh {
  std::shared_ptr<rtc::FakeRtcNetwork> net = std::make_shared<rtc::FakeRtcNetwork>();
  ViewMesh() {
    for (const auto& p : std::vector<GroupCallParticipant>{{"ann", 1}, {"bob", 1}, {"cleo", 1}}) {
      auto platform = std::make_unique<rtc::FakeRtcPlatform>(net);
      drains.push_back([raw = platform.get()] { return raw->drain(); });
      add(p, std::move(platform));
    }
    pump();
  }
};

GroupCallViewSources names(std::shared_ptr<SimulationClock> clock) {
  GroupCallViewSources s;
  s.group = [](const QString&) { return GroupCallName{"Club", std::nullopt}; };
  s.member = [](const QString&, const QString& user) {
    return GroupCallName{user == "bob" ? QStringLiteral("You") : user.left(1).toUpper() + user.mid(1),
                         user == "ann" ? std::optional<QByteArray>("ann") : std::nullopt};
  };
  s.clock = std::move(clock);
  return s;
}

TEST(GroupCallControllerView, FollowsTheControllerFromRingToLeave) {
  ViewMesh mesh;
  GroupCallControllerView view(mesh[1].controller.get(), names(mesh.clock));
  auto& m = view.model();
  EXPECT_EQ(m.phase(), "idle");
  EXPECT_FALSE(m.present());

  mesh[0].controller->start(mesh.chat, QString(), false);
  mesh.pump();
  ASSERT_EQ(m.phase(), "ringing");
  EXPECT_TRUE(m.incomingShown());
  EXPECT_EQ(m.groupName(), "Club");
  EXPECT_EQ(m.ringerName(), "Ann");
  EXPECT_EQ(m.callId(), QString::fromLatin1(mesh[0].controller->callId()->toHex()));

  m.accept();
  mesh.pump();
  mesh[2].controller->join(false, mesh[2].controller->heardIn(mesh.chat));
  mesh.pump();
  mesh.advance(2'000);
  ASSERT_EQ(m.phase(), "active");
  EXPECT_TRUE(m.pageShown()) << "answering brings the page up";
  EXPECT_EQ(m.participants(), 3);
  const auto& tiles = view.snapshot().tiles;
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(tiles[0].kind, MeetingTileKind::local);
  EXPECT_EQ(tiles[0].name, "You");
  EXPECT_EQ(tiles[1].id, "ann:1");
  EXPECT_EQ(tiles[1].name, "Ann");
  EXPECT_EQ(tiles[2].id, "cleo:1");
  EXPECT_EQ(view.snapshot().pictures.value("ann"), QByteArray("ann"));
  EXPECT_EQ(m.stage()->count(), 3);

  m.toggleMic();
  mesh.pump();
  EXPECT_FALSE(mesh[1].controller->micOn());
  EXPECT_FALSE(m.micOn());
  EXPECT_TRUE(view.snapshot().tiles[0].muted);

  m.leave();
  mesh.pump();
  EXPECT_EQ(m.phase(), "idle");
  EXPECT_FALSE(m.pageShown());
  EXPECT_FALSE(m.barShown());

  // Another controller (a new account): the view follows it; none: no call at all.
  mesh[0].controller->start(mesh.chat, QString(), false);
  mesh.pump();
  view.setController(mesh[2].controller.get());
  EXPECT_EQ(m.phase(), mesh[2].controller->phase() == GroupCallPhase::ringing ? "ringing" : "active");
  view.setController(nullptr);
  EXPECT_EQ(m.phase(), "idle");
  m.leave();
  m.accept();
}

}  // namespace
}  // namespace orlind::app::calls::testing

#include <QTemporaryDir>

#include "calls/call_services.h"
#include "calls/group/group_call_services.h"
#include "shell/preferences_provider.h"
#include "data/account/secure_storage.h"
#include "harness/test_profile.h"

namespace orlind::app::calls::testing {
namespace {

// The app's holder: made from the app's controller, router and name sources.
TEST(GroupCallViewProvider, FollowsTheAppsController) {
  QTemporaryDir dir;
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
  rtc::FakeRtcPlatform rtc(std::make_shared<rtc::FakeRtcNetwork>());
  {
    orlind::testing::DemoScope scope;
    rtc::useRtcPlatform(scope, rtc);
    scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    usePreferences(scope, orlind::testing::openTestPreferences(dir));
    auto& view = scope.read(groupCallViewProvider);
    auto& controller = scope.read(groupCallServicesProvider).controller();
    EXPECT_EQ(view.model().phase(), "idle");
    EXPECT_FALSE(view.model().holdsBack());
    EXPECT_EQ(view.model().bannerFor("g:none").shown, false);
    // What the controller says reaches the view.
    controller.setMic(false);
    EXPECT_EQ(view.model().micOn(), controller.micOn());
    scope.disposeAll();
  }
  SharedPreferences::resetForTests();
  qunsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace orlind::app::calls::testing
