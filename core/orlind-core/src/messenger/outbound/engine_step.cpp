#include "messenger/outbound/engine_step.h"

#include <algorithm>

#include "account/diagnostics.h"

namespace orlind::messenger::outbound {

std::expected<v1::ServerFrame, EngineError> EngineFlushEnv::request(v1::ClientFrame frame) {
  return engine_.request_inner(std::move(frame));
}

bool EngineFlushEnv::low_rows_held() {
  return engine_.catch_up_seq && engine_.last_seq < *engine_.catch_up_seq;
}

void EngineFlushEnv::note_server_time(std::int64_t server_time_ms) {
  engine_.newest_server_time_ms = std::max(engine_.newest_server_time_ms, server_time_ms);
}

bool flush_due(Engine& engine) {
  if (!engine.outbox_due) return false;
  const auto now = engine.shared().clock().monotonic();
  if (engine.outbox_backoff_until && now < *engine.outbox_backoff_until) return false;
  if (engine.outbox_retry_at && now < *engine.outbox_retry_at) return false;
  engine.outbox_backoff_until.reset();
  engine.outbox_retry_at.reset();
  return true;
}

PassStep outbox_step(std::shared_ptr<OutboxParts> parts) {
  return [parts](Engine& engine) -> std::expected<void, EngineError> {
    if (!parts->devices) return {};
    Outbox outbox(engine.shared(), parts->devices(engine),
                  account::diagnostics::identity(engine.crypto()), parts->state, parts->hooks);
    if (flush_due(engine)) {
      EngineFlushEnv env(engine);
      if (auto r = outbox.flush(env); !r) return r;
    }
    if (auto r = outbox.stuck_step(); !r) return r;
    outbox.overdue_step();
    return {};
  };
}

std::function<void(Engine&)> overdue_after_attempt(std::shared_ptr<OutboxParts> parts) {
  return [parts](Engine& engine) {
    if (!parts->devices) return;
    Outbox(engine.shared(), parts->devices(engine), account::diagnostics::identity(engine.crypto()),
           parts->state, parts->hooks)
        .overdue_step();
  };
}

void serve_resends(devices::DeviceHooks& hooks, std::function<Outbox()> make) {
  hooks.queue_resend = [make](const std::string& user_id,
                              std::int64_t since_ms) -> std::expected<void, EngineError> {
    auto queued = make().queue_resend(user_id, since_ms);
    if (!queued) return std::unexpected(queued.error());
    return {};
  };
  hooks.resend_undelivered = [make](const std::string& user_id) {
    return make().resend_undelivered(user_id, 0);
  };
}

}  // namespace orlind::messenger::outbound
