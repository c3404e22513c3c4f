/*
 * Checks that the devices api behind the provider follows the messaging repository: a fake api
 * over the demo repository, a core api over the core-backed one, with a signal at each swap.
 * Scope's repository factory reads a flag, so a test flips the flag, calls rebuild() and asks for
 * the api again. The core repository here has an opening that has already failed, and the tests
 * follow that failure into the error of each device operation.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "data/devices/device_providers.h"
#include "harness/demo_scope.h"
#include "data/messaging/core_messaging_repository.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

MessengerOpening failedOpening(MessagingError e) {
  return MessengerOpening::ready(std::unexpected(bridge::CallError<MessagingError>(std::move(e))));
}

// The repository holder of a scope, switched between the demo and a core-backed
// repository whose opening failed with `openingError` (no core needed for that).
struct Scope {
  bool core = false;
  MessagingError openingError{MessagingError::Kind::Failed, "no store key", {}};
  std::shared_ptr<SimulationClock> clock = std::make_shared<ManualSimulationClock>();
  orlind::testing::DemoScope scope;
  Scope() {
    // The inner factory reads core and openingError through `this` when it runs, so they must be
    // set before rebuild(), and the Scope must stay at one address.
    scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingRepositoryHolder>([this]() -> std::unique_ptr<MessagingRepository> {
        if (core) return std::make_unique<CoreMessagingRepository>(failedOpening(openingError), QStringLiteral("u-1"), clock);
        return std::make_unique<FakeMessagingRepository>(clock);
      });
    });
  }
  ~Scope() { scope.disposeAll(); }
  // Looked up on every call because a rebuild swaps the api; a reference taken before it is no
  // longer the current one.
  DevicesApi& api() { return scope.read(devicesApiProvider).api(); }
  // Turns the callback into a return value by waiting for the reply. If none comes, the
  // expectation fails and a default error is returned, so the empty optional is never
  // dereferenced.
  DeviceResult<QList<DeviceInfo>> list() {
    std::optional<DeviceResult<QList<DeviceInfo>>> out;
    api().list([&](DeviceResult<QList<DeviceInfo>> r) { out = std::move(r); });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }));
    return out.value_or(std::unexpected(DeviceApiError{}));
  }
};

TEST(DevicesProvider, DemoWithoutAnAccountCoreWithOneAndRebuiltOnEachChange) {
  Scope s;
  EXPECT_NE(dynamic_cast<FakeDevicesApi*>(&s.api()), nullptr);
  ASSERT_TRUE(s.list().has_value());
  EXPECT_EQ(s.list()->size(), 1);

  // Watches the holder, which stays in place while the api inside it changes; hence the count runs
  // on from 1 to 2.
  QSignalSpy changed(&s.scope.read(devicesApiProvider), &DevicesApiHolder::apiChanged);
  s.core = true;
  s.scope.read(messagingRepositoryProvider).rebuild();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_NE(dynamic_cast<CoreDevicesApi*>(&s.api()), nullptr);
  // Every operation first awaits the messenger; its failure to open is the operation's.
  const auto failed = s.list();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (DeviceApiError{DeviceApiErrorKind::server, "no store key"}));

  s.core = false;
  s.scope.read(messagingRepositoryProvider).rebuild();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_NE(dynamic_cast<FakeDevicesApi*>(&s.api()), nullptr);
}

TEST(DevicesProvider, AFailedOpeningReachesEveryOperationWithItsKind) {
  // Closed is reported as a network error, the other two as server errors; the message "why" must
  // come through unchanged.
  const std::pair<MessagingError::Kind, DeviceApiErrorKind> cases[] = {
      {MessagingError::Kind::Closed, DeviceApiErrorKind::network},
      {MessagingError::Kind::BadState, DeviceApiErrorKind::server},
      {MessagingError::Kind::Failed, DeviceApiErrorKind::server}};
  for (auto [opening, kind] : cases) {
    Scope s;
    s.core = true;
    s.openingError = MessagingError{opening, "why", {}};
    s.scope.read(messagingRepositoryProvider).rebuild();
    DevicesApi& api = s.api();
    std::vector<DeviceApiError> errors;
    // Generic because the operations reply with different result types. Successes are not stored,
    // so one of them would leave fewer than five errors and fail the wait below.
    auto keep = [&](const auto& r) {
      if (!r) errors.push_back(r.error());
    };
    api.list(keep);
    api.revoke(2, keep);
    api.approveLink("orlind://link?id=a&pk=b", "Computer", true, keep);
    api.confirmOwnDevice(2, keep);
    api.ownDeviceTrust(keep);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return errors.size() == 5; }));
    for (const auto& e : errors) EXPECT_EQ(e, (DeviceApiError{kind, "why"}));
  }
}

}  // namespace
}  // namespace orlind::app
