#include "data/devices/device_providers.h"

#include "data/messaging/core_messaging_repository.h"
#include "data/messaging/messaging_providers.h"

namespace orlind::app {

DevicesApiHolder::DevicesApiHolder(Factory factory, QObject* parent)
    : QObject(parent), _factory(std::move(factory)), _api(_factory()) {}

void DevicesApiHolder::rebuild() {
  _api = _factory();
  emit apiChanged();
}

const Provider<DevicesApiHolder> devicesApiProvider{
    "devicesApiProvider", [](ProviderScope& s) {
      auto& repos = s.read(messagingRepositoryProvider);
      // The core's devices for a core-backed repository, over its opening of the
      // messenger; the demo's in-memory devices for any other.
      auto holder = std::make_unique<DevicesApiHolder>([&repos]() -> std::unique_ptr<DevicesApi> {
        if (const auto opening = repos.messengerOpening()) {
          return std::make_unique<CoreDevicesApi>([opening = *opening] { return opening; });
        }
        return std::make_unique<FakeDevicesApi>();
      });
      QObject::connect(&repos, &MessagingRepositoryHolder::repositoryChanged, holder.get(),
                       [h = holder.get()] { h->rebuild(); });
      return holder;
    }};

}  // namespace orlind::app
