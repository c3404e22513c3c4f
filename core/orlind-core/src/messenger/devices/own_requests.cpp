#include "messenger/devices/own_requests.h"

#include <memory>

#include "messenger/devices/engine_layer.h"
#include "messenger/devices/own_engine.h"
#include "messenger/messenger.h"
#include "util/reply.h"

namespace orlind::messenger::own_devices {

namespace {

// Own-device decisions read only the account's own record, never the service.
class NoService final : public devices::KeyService {
 public:
  std::expected<v1::ServerFrame, EngineError> request(v1::ClientFrame) override {
    return std::unexpected(EngineError::closed());
  }
};

}  // namespace

std::optional<v1::OwnDevices> request_change(Messenger& messenger, Change change) {
  auto [tx, rx] = util::reply_channel<v1::OwnDevices>();
  auto reply = std::make_shared<util::ReplySender<v1::OwnDevices>>(std::move(tx));
  const bool posted = messenger.post(commands::RunJob{[reply, change](Engine& engine) {
    auto list = engine_change(engine.shared(), engine.crypto(), change, engine.shared().now_ms());
    // A failure leaves the reply unsent: the asker sees the channel close.
    if (!list) return;
    if (!change.dry) engine.mark_outbox_due();
    reply->send(std::move(*list));
  }});
  if (!posted) return std::nullopt;
  auto answer = rx.wait_for(kOwnDeviceWait);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

std::expected<bool, MessengerError> request_decision(
    Messenger& messenger, std::uint32_t device_id, bool accept,
    std::shared_ptr<devices::DeviceLayer> layer) {
  auto [tx, rx] = util::reply_channel<bool>();
  auto reply = std::make_shared<util::ReplySender<bool>>(std::move(tx));
  const bool posted = messenger.post(commands::RunJob{[reply, device_id, accept, layer](Engine& engine) {
    // Without a layer: the account's own record as last saved (every change is saved).
    devices::DeviceState state;
    NoService service;
    devices::DeviceHooks hooks;
    devices::DeviceSync sync = layer ? layer->sync(engine)
                                     : devices::DeviceSync(state, engine.shared(), engine.crypto(),
                                                           service, hooks);
    auto changed = engine_decide(sync, engine.shared(), engine.crypto(), device_id, accept, {},
                                 engine.shared().now_ms());
    if (!changed) return;
    if (*changed) engine.mark_outbox_due();
    reply->send(*changed);
  }});
  if (!posted) return std::unexpected(MessengerError::closed());
  auto answer = rx.wait_for(kOwnDeviceWait);
  if (!answer) return std::unexpected(MessengerError::closed());
  return *answer;
}

}  // namespace orlind::messenger::own_devices
