// Which transport the group call speaks through: the demo one without an account, the
// core-backed one for a signed-in account (as this account's device), built anew with them.

#include "calls/group/group_call_services.h"
#include "harness/demo_scope.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "calls/call_services.h"
#include "shell/preferences_provider.h"
#include "shell/quit_farewells.h"
#include "shell/settings.h"
#include "data/account/account_notifier.h"
#include "data/account/secure_storage.h"
#include "data/media/app_permissions.h"
#include "data/messaging/messaging_providers.h"
#include "harness/fake_rtc.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app::calls {
namespace {

// Each test gets its own scope, temporary directory and fake RTC platform. A test finishes its
// overrides, preferences or signed-in profile before it first reads groupCallServicesProvider,
// because the transport is chosen from that state.
class GroupCallServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables point into the temporary directory, so data paths resolved through them stay
    // out of the real user profile; TearDown removes them again for the next test.
    qputenv("LOCALAPPDATA", QFile::encodeName(dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    // The keychain is held in memory, so the result does not depend on what the machine's own
    // keychain contains.
    scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    rtc::useRtcPlatform(scope, rtc);
  }
  void TearDown() override {
    // Members are destroyed in reverse order, so rtc would go before scope. Disposing the scope
    // here ends what it holds while the fake platform still exists.
    scope.disposeAll();
    SharedPreferences::resetForTests();
    qunsetenv("LOCALAPPDATA");
    qunsetenv("XDG_DATA_HOME");
  }
  // The callback must run before me() returns on the transport, since p is read straight
  // afterwards. Without an answer the result is a default participant, which then fails the
  // comparison in the calling test.
  GroupCallParticipant me() {
    std::optional<GroupCallParticipant> p;
    scope.read(groupCallServicesProvider).transport().me([&](GroupCallParticipant x) { p = x; });
    return p.value_or(GroupCallParticipant{});
  }
  QTemporaryDir dir;
  orlind::testing::DemoScope scope;
  rtc::FakeRtcPlatform rtc{std::make_shared<rtc::FakeRtcNetwork>()};
};

TEST_F(GroupCallServicesTest, TheDemoTransportWithoutAnAccountAndTheCoreOneForTheAccountsDevice) {
  usePreferences(scope, orlind::testing::openTestPreferences(dir));
  auto& services = scope.read(groupCallServicesProvider);
  EXPECT_NE(dynamic_cast<FakeGroupCallTransport*>(&services.transport()), nullptr);
  EXPECT_EQ(me(), (GroupCallParticipant{"me", 1}));
  // The demo still runs a call of its own; while it runs no one-to-one call starts.
  auto& oneToOne = scope.read(callServicesProvider).controller();
  // The callback only carries a reason for turning a start down, so said stays empty when the call
  // is accepted.
  std::optional<QString> said;
  services.startInChat("g:1", false, [&](const QString& t) { said = t; });
  EXPECT_EQ(services.controller().phase(), GroupCallPhase::active);
  EXPECT_FALSE(said);
  // The flag may only change once events have been processed, hence the wait before the one-to-one
  // start is tried. The wait's own result is not checked; a timeout shows up in the expectation
  // that follows.
  orlind::testing::QmlHarness::waitFor([&] { return services.system().callElsewhere(); });
  EXPECT_FALSE(oneToOne.startCall("alice", false));
  // g:1 is still active here, so the start in g:2 is turned down and the callback receives the key
  // callBusyNow.
  services.startInChat("g:2", false, [&](const QString& t) { said = t; });
  EXPECT_EQ(said, "callBusyNow");
  services.controller().leave();
  EXPECT_EQ(services.controller().phase(), GroupCallPhase::idle);
  // The phase is idle at once, but the one-to-one side is only free when callElsewhere has cleared
  // as well; starting before that could still be refused.
  orlind::testing::QmlHarness::waitFor([&] { return !services.system().callElsewhere(); });
  EXPECT_TRUE(oneToOne.startCall("alice", false));
  oneToOne.hangUp();
}

// The app's farewells leave the call this device is in, so the others see it go as the app
// quits; with no call there is nothing to wait for.
TEST_F(GroupCallServicesTest, QuittingLeavesTheCallFirst) {
  usePreferences(scope, orlind::testing::openTestPreferences(dir));
  auto& services = scope.read(groupCallServicesProvider);
  auto& farewells = scope.read(quitFarewellsProvider);
  // The concrete type is needed to read the recorded sent list, which the transport interface is
  // not used for here.
  auto* transport = dynamic_cast<FakeGroupCallTransport*>(&services.transport());
  ASSERT_NE(transport, nullptr);
  services.startInChat("g:1", false, [](const QString&) {});
  ASSERT_EQ(services.controller().phase(), GroupCallPhase::active);
  bool done = false;
  // The phase is checked without waiting, so the call has to be left inside run itself; only the
  // completion callback may arrive later.
  farewells.run(60'000, [&] { done = true; });
  EXPECT_EQ(services.controller().phase(), GroupCallPhase::idle);
  ASSERT_FALSE(transport->sent.empty());
  EXPECT_EQ(transport->sent.back().signal.kind, GroupCallSignalKind::leave);
  EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return done; }));
  // The flag is reset so that the second run proves itself. With the call already left, done must
  // be called before run returns, which is why there is no wait this time.
  done = false;
  farewells.run(60'000, [&] { done = true; });
  EXPECT_TRUE(done);
}

TEST_F(GroupCallServicesTest, ASignedInAccountSpeaksThroughTheCoreAsItsOwnDevice) {
  // The profile comes first, so the very first transport built is already the core one, speaking
  // as user u1 on device 1.
  orlind::testing::signedInProfile(dir, scope);
  auto& services = scope.read(groupCallServicesProvider);
  EXPECT_NE(dynamic_cast<CoreGroupCallTransport*>(&services.transport()), nullptr);
  EXPECT_EQ(me(), (GroupCallParticipant{"u1", 1}));
  int rebuilt = 0;
  QObject::connect(&services, &GroupCallServices::controllerChanged, [&] { ++rebuilt; });
  std::optional<SecureResult<void>> out;
  // Signing out finishes later through the callback. The wait on out makes sure the account is
  // gone before the transport is looked at again.
  scope.read(accountProvider).signOut(false, [&](auto r) { out = r; });
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return out.has_value(); }));
  // Only a lower bound is checked, as signing out may rebuild the controller more than once. The
  // services object itself stays the same, while transport() has to be asked again because the
  // earlier one has been replaced.
  EXPECT_GE(rebuilt, 1);
  EXPECT_NE(dynamic_cast<FakeGroupCallTransport*>(&services.transport()), nullptr);
}

// The app's permissions decide whether the call may use the microphone and the camera: the
// call goes on without them, saying why, and no capture is opened.
TEST_F(GroupCallServicesTest, MediaTheAppMayNotUseIsNotOpened) {
  // Microphone and camera are denied and only notifications are granted. The empty map from
  // request means that asking the person brings no grant either.
  struct Refusing : AppPermissions {
    AppPermissionState status(AppPermission p) override {
      return p == AppPermission::notifications ? AppPermissionState::granted : AppPermissionState::denied;
    }
    std::map<AppPermission, AppPermissionState> request(const std::vector<AppPermission>&) override { return {}; }
    void openSettings() override {}
  };
  scope.overrideWith<AppPermissionsHolder>(appPermissionsProvider, [](ProviderScope&) {
    return std::make_unique<AppPermissionsHolder>(std::make_unique<Refusing>());
  });
  usePreferences(scope, orlind::testing::openTestPreferences(dir));
  auto& services = scope.read(groupCallServicesProvider);
  auto& call = services.controller();
  services.startInChat("g:1", false, [](const QString&) {});
  // The microphone is tried after the call has started, so its failure is waited for; the phase
  // check then shows that the failure did not end the call.
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return call.micFailed(); }));
  EXPECT_EQ(call.phase(), GroupCallPhase::active) << "the call goes on, listening";
  EXPECT_EQ(call.micFailure(), "refused");
  call.setCamera(true);
  // Switching the camera on is finished when cameraBusy is false again; only then do cameraOn and
  // the error name hold the outcome.
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return !call.cameraBusy(); }));
  EXPECT_FALSE(call.cameraOn());
  EXPECT_EQ(call.cameraErrorName(), "denied");
  // The fake platform counts what is opened, so zero microphones and no streams show that the
  // refusal came before any capture and not after a short one.
  EXPECT_EQ(rtc.microphoneOpens, 0);
  EXPECT_TRUE(rtc.openedStreams.empty());
  call.leave();
}

// The notice the group gets of a new call is in the person's language, and follows a change
// of it while the app runs.
TEST_F(GroupCallServicesTest, TheNoticeToTheGroupIsInThePersonsLanguage) {
  usePreferences(scope, orlind::testing::openTestPreferences(dir));
  // The language is set before the call starts, because the notice is sent during startInChat: the
  // announcement is checked directly after it, without a wait.
  scope.read(settingsProvider).setLanguage(QStringLiteral("de"));
  auto& services = scope.read(groupCallServicesProvider);
  auto* transport = dynamic_cast<FakeGroupCallTransport*>(&services.transport());
  ASSERT_NE(transport, nullptr);
  services.startInChat("g:1", false, [](const QString&) {});
  ASSERT_EQ(transport->announcements.size(), 1u);
  // Only a fragment is compared, so the rest of the notice may vary.
  EXPECT_TRUE(transport->announcements[0].notice.contains("hat einen Gruppenanruf gestartet"))
      << transport->announcements[0].notice.toStdString();
  services.controller().leave();
  // Services and transport are kept, so the second notice is entry 1 of the same list. A text
  // cached at the first start would still be German here.
  scope.read(settingsProvider).setLanguage(QStringLiteral("en"));
  services.startInChat("g:1", false, [](const QString&) {});
  ASSERT_EQ(transport->announcements.size(), 2u);
  EXPECT_TRUE(transport->announcements[1].notice.contains("started a group call"))
      << transport->announcements[1].notice.toStdString();
  services.controller().leave();
}

}  // namespace
}  // namespace orlind::app::calls
