// The restore step among the engine's steps, over the device layer the rest of the engine
// uses (user records, device refreshes) and the outbox's resends.
#pragma once

#include <memory>

#include "messenger/engine/engine.h"
#include "messenger/pipelines/devices/engine_layer.h"
#include "messenger/pipelines/outbound/engine_step.h"
#include "messenger/pipelines/restore_engine/restore_step.h"

namespace orlind::messenger::restore_engine {

// The ports the step uses on `engine`, through `layer` and `outbox`.
RestorePorts engine_ports(Engine& engine, devices::DeviceLayer& layer,
                          outbound::OutboxParts& outbox);

// Adds the restore step to `parts.steps`; its memory lives as long as the step.
void install(EngineParts& parts, std::shared_ptr<devices::DeviceLayer> layer,
             std::shared_ptr<outbound::OutboxParts> outbox);

}  // namespace orlind::messenger::restore_engine
