// The outbox as steps of the engine loop: the flush while rows are due and no deadline lies
// ahead, then the stuck and overdue checks. The steps go into `EngineParts::steps`.
#pragma once

#include <functional>
#include <memory>

#include "messenger/engine/engine.h"
#include "messenger/pipelines/devices/device_sync.h"
#include "messenger/pipelines/outbound/outbox.h"

namespace orlind::messenger::outbound {

// The flush's view of the engine: its requests and its outbox flags.
class EngineFlushEnv final : public FlushEnv {
 public:
  explicit EngineFlushEnv(Engine& engine) : engine_(engine) {}
  std::expected<v1::ServerFrame, EngineError> request(v1::ClientFrame frame) override;
  bool low_rows_held() override { return engine_.inbox_behind(); }
  void set_outbox_due(bool due) override { engine_.set_outbox_due(due); }
  void set_retry_at(util::MonoTime at) override { engine_.set_outbox_retry_at(at); }
  void set_backoff_until(util::MonoTime until) override {
    engine_.set_outbox_backoff_until(until);
  }
  void note_server_time(std::int64_t server_time_ms) override {
    engine_.note_server_time(server_time_ms);
    engine_.shared().server_clock().note_server_time(server_time_ms);
  }

 private:
  Engine& engine_;
};

// What the outbox steps keep across passes, and how they reach the device layer of the
// engine they run in.
struct OutboxParts {
  OutboxState state;
  OutboxHooks hooks;
  std::function<DeviceSessions&(Engine&)> devices;
  // The group engine's handling of v2 group rows, bound into `hooks.v2_item` for each pass.
  std::function<std::expected<std::optional<V2Sent>, EngineError>(Engine&,
                                                                  const store::OutboxEntry&)>
      v2_item;
};

PassStep outbox_step(std::shared_ptr<OutboxParts> parts);

// The typing marks of the pass: the queued own ones go out, the received ones that lapsed
// end. Group marks go to the members `other_members` names (store, own user id, chat).
PassStep ephemeral_step(
    std::shared_ptr<OutboxParts> parts,
    std::function<std::expected<std::vector<std::string>, store::StoreError>(
        store::Store&, std::string_view, std::string_view)>
        other_members);

// The overdue check between connections (for `EngineParts::after_attempt`).
std::function<void(Engine&)> overdue_after_attempt(std::shared_ptr<OutboxParts> parts);

// Serves the device layer's resend hooks with outboxes that `make` builds on the engine
// thread when the synchronisation asks for one.
void serve_resends(devices::DeviceHooks& hooks, std::function<Outbox()> make);

}  // namespace orlind::messenger::outbound
