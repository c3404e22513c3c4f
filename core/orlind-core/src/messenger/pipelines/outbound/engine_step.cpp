/*
 * Builds the steps that an engine pass runs for outgoing traffic, and the hooks through which the
 * device layer asks for resends. Each returned closure shares `parts` and makes a short-lived
 * Outbox from it and the engine at hand, so nothing here keeps an Outbox between calls. While
 * `parts->devices` is not set, no outbox or ephemeral sending takes place.
 */
#include "messenger/pipelines/outbound/engine_step.h"

#include <algorithm>

#include "account/diagnostics.h"
#include "messenger/pipelines/outbound/ephemeral.h"
#include "util/expected.h"

namespace orlind::messenger::outbound {

std::expected<v1::ServerFrame, EngineError> EngineFlushEnv::request(v1::ClientFrame frame) {
  return engine_.request_inner(std::move(frame));
}


PassStep outbox_step(std::shared_ptr<OutboxParts> parts) {
  return [parts](Engine& engine) -> std::expected<void, EngineError> {
    if (!parts->devices) return {};
    // Works on a copy, because the hooks set below refer to this engine and must not remain in the
    // shared `parts`.
    OutboxHooks hooks = parts->hooks;
    if (parts->v2_item)
      hooks.v2_item = [&engine, f = parts->v2_item](const store::OutboxEntry& row) {
        return f(engine, row);
      };
    hooks.sign = engine.sign_fn();
    hooks.expiry_changed = [&engine] { engine.wake_expiry(); };
    Outbox outbox(engine.shared(), parts->devices(engine),
                  account::diagnostics::identity(engine.crypto()), parts->state, std::move(hooks));
    // Sending waits until a flush is due, but the two steps after it run on every pass that gets
    // this far. An error from the flush ends the pass before them.
    if (engine.outbox_flush_due()) {
      EngineFlushEnv env(engine);
      if (auto r = outbox.flush(env); !r) return r;
    }
    if (auto r = outbox.stuck_step(); !r) return r;
    outbox.overdue_step();
    return {};
  };
}

PassStep ephemeral_step(
    std::shared_ptr<OutboxParts> parts,
    std::function<std::expected<std::vector<std::string>, store::StoreError>(
        store::Store&, std::string_view, std::string_view)>
        other_members) {
  return [parts, other_members](Engine& engine) -> std::expected<void, EngineError> {
    Shared& shared = engine.shared();
    if (parts->devices && !engine.ephemeral().items()->empty()) {
      auto members = [&other_members, own = shared.config().user_id](store::Store& db,
                                                                     std::string_view chat) {
        return other_members(db, own, chat);
      };
      // Without `other_members` the hook must be null: wrapping `members` anyway would give a hook
      // that looks set and throws when called. The batch limits are the same as the outbox uses.
      EphemeralEnv env{[&engine](v1::ClientFrame f) { return engine.request_inner(std::move(f)); },
                       other_members ? decltype(EphemeralEnv::other_members)(members) : nullptr,
                       account::diagnostics::identity(engine.crypto()),
                       parts->state.batch_max_envelopes, parts->state.batch_max_bytes};
      if (auto r = flush_ephemeral(shared, engine.ephemeral(), parts->devices(engine), env); !r)
        return r;
    }
    // Runs even with nothing to send or no device layer, so typing marks still expire; only a
    // failed flush skips it.
    expire_typing(shared, engine.typing());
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
  // `make` is called at each request, not once here. The value that `queue_resend` yields is
  // dropped, as the hook reports only success or failure.
  hooks.queue_resend = [make](const std::string& user_id,
                              std::int64_t since_ms) -> std::expected<void, EngineError> {
    auto queued = make().queue_resend(user_id, since_ms);
    ORLIND_TRY(queued);
    return {};
  };
  hooks.resend_undelivered = [make](const std::string& user_id) {
    return make().resend_undelivered(user_id, 0);
  };
}

}  // namespace orlind::messenger::outbound
