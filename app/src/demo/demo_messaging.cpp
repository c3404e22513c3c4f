/*
 * Gives a provider scope factories for the in-memory messaging repository, either as an override
 * of the demo maker or as a separate holder.
 */
#include "demo/demo_messaging.h"

#include "demo/fake_messaging_repository.h"

namespace orlind::app {

void installDemoMessaging(ProviderScope& scope) {
  scope.overrideWith<MessagingDemoMaker>(messagingDemoMakerProvider, [](ProviderScope&) {
    return std::make_unique<MessagingDemoMaker>(
        [](std::shared_ptr<SimulationClock> clock) -> std::unique_ptr<MessagingRepository> {
          return std::make_unique<FakeMessagingRepository>(std::move(clock));
        });
  });
}

std::unique_ptr<MessagingRepositoryHolder> demoMessagingRepositoryHolder(ProviderScope& s) {
  // The factory captures the clock itself, so it can run later without the scope, and its
  // repositories share one time.
  auto clock = s.read(messagingClockProvider).shared();
  return std::make_unique<MessagingRepositoryHolder>(
      [clock]() -> std::unique_ptr<MessagingRepository> {
        return std::make_unique<FakeMessagingRepository>(clock);
      });
}

}  // namespace orlind::app
