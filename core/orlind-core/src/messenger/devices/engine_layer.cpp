#include "messenger/devices/engine_layer.h"

#include <set>
#include <string>

namespace orlind::messenger::devices {

void install(EngineParts& parts, std::shared_ptr<DeviceLayer> layer) {
  parts.steps.push_back([layer](Engine& engine) -> std::expected<void, EngineError> {
    DeviceSync sync = layer->sync(engine);
    if (!engine.device_waiters.empty()) {
      if (auto r = sync.answer_device_waiters(engine.device_waiters); !r) return r;
    }
    if (engine.device_checks.empty()) return {};
    std::set<std::string> checks;
    for (const auto& [user, unused] : engine.device_checks) checks.insert(user);
    auto r = sync.device_check_step(checks);
    engine.device_checks.clear();
    for (const auto& user : checks) engine.device_checks.emplace(user, false);
    return r;
  });
}

}  // namespace orlind::messenger::devices
