#include "messenger/devices/engine_layer.h"

#include <set>
#include <string>

namespace orlind::messenger::devices {

void install(EngineParts& parts, std::shared_ptr<DeviceLayer> layer) {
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
}

}  // namespace orlind::messenger::devices
