#include "data/devices/device_providers.h"

#include "orlind_bridge_gen/api.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

DevicesApiHolder::DevicesApiHolder(Factory factory, QObject* parent)
    : QObject(parent), _factory(std::move(factory)), _api(_factory()) {}

void DevicesApiHolder::rebuild() {
  _api = _factory();
  emit apiChanged();
}

const Provider<DevicesApiHolder> devicesApiProvider{
    "devicesApiProvider", [](ProviderScope& s) {
      auto& session = s.read(messagingSessionProvider);
      // The core's devices for a core-backed repository, over its opening of the
      // messenger; the demo's in-memory devices for any other.
      auto holder = std::make_unique<DevicesApiHolder>([&session]() -> std::unique_ptr<DevicesApi> {
        if (const auto opening = session.messengerOpening()) {
          return std::make_unique<CoreDevicesApi>([opening = *opening] { return opening; });
        }
        return std::make_unique<FakeDevicesApi>();
      });
      QObject::connect(&session, &MessagingSession::changed, holder.get(),
                       [h = holder.get()] { h->rebuild(); });
      return holder;
    }};

}  // namespace orlind::app
