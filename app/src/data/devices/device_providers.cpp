#include "data/devices/device_providers.h"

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
      // The repository holder offers no ready messenger yet, so every
      // repository is served by the demo's devices; CoreDevicesApi takes the
      // repository's ready messenger once it has one.
      auto holder = std::make_unique<DevicesApiHolder>(
          [] { return std::make_unique<FakeDevicesApi>(); });
      QObject::connect(&repos, &MessagingRepositoryHolder::repositoryChanged, holder.get(),
                       [h = holder.get()] { h->rebuild(); });
      return holder;
    }};

}  // namespace orlind::app
