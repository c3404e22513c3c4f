// The device layer of a running engine: one user cache and key-query state shared by
// every subsystem that reads or writes peer records (inbound, outbound, groups), and the
// loop step that answers device-list requests and works off the queued device checks.
//
// Install it into the engine's parts before the subsystems whose steps must come after it
// (the held-event step of the inbound pipeline), and hand the same layer to them:
//
//   auto layer = std::make_shared<devices::DeviceLayer>();
//   devices::install(parts, layer);
//   ... layer->sync(engine).send_targets(peer) on the engine thread ...
#pragma once

#include <cstdint>
#include <memory>

#include "messenger/engine/engine.h"
#include "messenger/pipelines/devices/device_sync.h"
#include "messenger/pipelines/devices/tamper_watch.h"
#include "messenger/pipelines/devices/trust.h"

namespace orlind::messenger::devices {

// The service as the engine reaches it: `Engine::request_inner`.
class EngineKeys final : public KeyService {
 public:
  std::expected<v1::ServerFrame, EngineError> request(v1::ClientFrame body) override;
  // The engine of the operation in progress; every `DeviceLayer::sync` sets it.
  Engine* engine = nullptr;
};

struct DeviceLayer {
  DeviceState state;
  DeviceHooks hooks;
  // Keys the person accepted to send to although a peer's verification is broken.
  AcceptedKeys accepted;
  EngineKeys keys;
  // The engine's connection count when keys queries were last known to be answered.
  std::uint64_t connection = 0;
  // The tamper watches of devices this device approved, in the order of approval.
  std::vector<own_devices::LinkCheck> link_checks;
  // When the slow own-device upkeep last ran; the first pass of the engine starts the clock.
  std::optional<util::MonoTime> last_slow_upkeep;

  // A view for one operation on the engine thread.
  DeviceSync sync(Engine& engine) {
    keys.engine = &engine;
    // Every new connection asks keys queries again.
    const std::uint64_t now = engine.shared().connections.load();
    if (now != connection) {
      connection = now;
      state.keys_query_available = true;
    }
    return DeviceSync(state, engine.shared(), engine.crypto(), keys, hooks);
  }
};

// Adds the step that answers the engine's device-list requests and then works off its
// device checks, and the own-device upkeep step (the tamper watch), on every pass while
// connected, and reads the account's devices for own-device decisions through the layer.
void install(EngineParts& parts, std::shared_ptr<DeviceLayer> layer);

}  // namespace orlind::messenger::devices
