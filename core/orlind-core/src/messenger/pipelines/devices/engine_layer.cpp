#include "messenger/pipelines/devices/engine_layer.h"

#include <set>
#include <string>

#include "frames.pb.h"
#include "messenger/pipelines/devices/change_reactions.h"
#include "messenger/pipelines/devices/own_upkeep.h"

namespace orlind::messenger::devices {

std::expected<v1::ServerFrame, EngineError> EngineKeys::request(v1::ClientFrame body) {
  if (engine == nullptr) return std::unexpected(EngineError::closed());
  return engine->request_inner(std::move(body));
}

void install(EngineParts& parts, std::shared_ptr<DeviceLayer> layer) {
  // Runs inside an operation of the layer, whose engine `sync` has set. The weak pointer
  // keeps the layer from owning itself through its own hook.
  layer->hooks.after_device_change = [weak = std::weak_ptr<DeviceLayer>(layer)](
                                         const std::string& user_id) -> std::expected<void, EngineError> {
    auto l = weak.lock();
    if (!l || l->keys.engine == nullptr) return {};
    DeviceSync sync = l->sync(*l->keys.engine);
    return after_device_change(*l->keys.engine, sync, user_id);
  };
  layer->hooks.peer_identity_changed = [weak = std::weak_ptr<DeviceLayer>(layer)](
                                           const std::string& user_id) -> std::expected<void, EngineError> {
    auto l = weak.lock();
    if (!l || l->keys.engine == nullptr) return {};
    DeviceSync sync = l->sync(*l->keys.engine);
    return peer_identity_changed(*l->keys.engine, sync, user_id);
  };
  parts.own_device_key = [layer](Engine& engine, std::uint32_t device_id) {
    return layer->sync(engine).own_device_key(device_id);
  };
  parts.steps.push_back([layer](Engine& engine) -> std::expected<void, EngineError> {
    DeviceSync sync = layer->sync(engine);
    if (engine.device_requests_waiting()) {
      auto waiting = engine.take_device_requests();
      if (auto r = sync.answer_device_waiters(waiting); !r) return r;
    }
    // The live set: checks queued while the step waits for the service stay queued.
    return sync.device_check_step(engine.device_checks());
  });
  parts.steps.push_back([layer](Engine& engine) -> std::expected<void, EngineError> {
    return own_devices::own_devices_step(engine, *layer);
  });
}

}  // namespace orlind::messenger::devices
