// The standard subsystems of a running messenger, put together over one device layer:
// the device step, the inbound pipeline and the outbox steps. Inbound and outbound read
// and write peer records through the same user cache, so both advance the same copies of
// the Olm sessions.
#pragma once

#include <memory>

#include "messenger/engine/engine.h"
#include "messenger/features/call_signals.h"
#include "messenger/pipelines/devices/engine_layer.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/outbound/engine_step.h"

namespace orlind::messenger {

struct Assembly {
  std::shared_ptr<devices::DeviceLayer> layer;
  std::shared_ptr<outbound::OutboxParts> outbox;
  std::shared_ptr<group_engine::Gv2> gv2;
};

// Fills `parts` in this order: the device step, the inbound handler and held step, the
// outbox flush and its checks, the group step, the restore step; then the layer's reload, stale-mark and device-list hooks
// and the overdue check between connections. The flush of `calls` runs before the outbox's.
Assembly assemble(EngineParts& parts, std::shared_ptr<CallSignalQueue> calls);

}  // namespace orlind::messenger
