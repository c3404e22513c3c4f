#include "messenger/pipelines/restore_engine/engine_step.h"

#include "account/diagnostics.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/inbound/legacy_group.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/pipelines/message_view/view.h"
#include "util/expected.h"

namespace orlind::messenger::restore_engine {

RestorePorts engine_ports(Engine& engine, devices::DeviceLayer& layer,
                          outbound::OutboxParts& outbox) {
  RestorePorts ports;
  ports.user = [&](const std::string& user) { return layer.sync(engine).user(user); };
  ports.save_user = [&](store::Store& db, const std::string& user) {
    return layer.sync(engine).save_user(db, user);
  };
  ports.refresh_devices = [&](const std::string& user) -> std::expected<void, EngineError> {
    devices::DeviceSync sync = layer.sync(engine);
    if (auto r = sync.mark_stale(user); !r) return r;
    return sync.sync_devices(user, false);
  };
  ports.actor_key = [&](std::string_view signed_state) -> std::expected<std::uint8_t, EngineError> {
    inbound::DeviceSenders senders(layer.state, [&] { return layer.sync(engine); });
    return inbound::actor_key_status(senders, signed_state);
  };
  ports.resend_undelivered = [&](const std::string& user, std::int64_t since_ms) {
    outbound::Outbox box(engine.shared(), outbox.devices(engine),
                         account::diagnostics::identity(engine.crypto()), outbox.state,
                         outbox.hooks);
    return box.resend_undelivered(user, since_ms);
  };
  ports.sign = engine.sign_fn();
  ports.view = [own = engine.shared().config().user_id, shared = &engine.shared()](
                   store::Store& db,
                   store::StoredMessage row) -> std::expected<MessageView, store::StoreError> {
    inbound::StoreNeighbours neighbours(own, shared->transfer_progress());
    auto v = view(db, own, std::move(row), neighbours, true);
    ORLIND_TRY(v);
    return event_view(*v);
  };
  return ports;
}

void install(EngineParts& parts, std::shared_ptr<devices::DeviceLayer> layer,
             std::shared_ptr<outbound::OutboxParts> outbox) {
  // The layer and the outbox are owned by the assembly beside the steps; held weakly so
  // that no piece keeps the others alive.
  auto state = std::make_shared<RestoreState>();
  std::weak_ptr<devices::DeviceLayer> weak_layer = layer;
  std::weak_ptr<outbound::OutboxParts> weak_outbox = outbox;
  parts.steps.push_back([state, weak_layer,
                         weak_outbox](Engine& engine) -> std::expected<void, EngineError> {
    // Idle passes read the clock only.
    if (!engine.restore_due() && (!state->at || engine.shared().clock().monotonic() < *state->at))
      return {};
    auto l = weak_layer.lock();
    auto o = weak_outbox.lock();
    if (!l || !o) return {};
    const RestorePorts ports = engine_ports(engine, *l, *o);
    const SenderDevice me = engine.me();
    const auto& key = engine.crypto().ed25519_key().bytes;
    RestoreRun run{
        engine.shared(), engine.typing(),      engine.media(),
        me.user_id,      me.device_id,         std::vector<std::uint8_t>(key.begin(), key.end()),
        *state,          engine.restore_due(), ports};
    auto result = restore_step(run);
    // What the step asked for holds whether it ended well or not. What it queued goes out
    // on the next pass: a chat the outbox held earlier for want of a device (a restoring
    // peer's, before its new device was listed) is tried again now, not after the hold's
    // pause, since the step has just fetched the devices of the peers it answers.
    if (run.outbox_due) {
      engine.mark_outbox_due();
      engine.set_outbox_retry_at(engine.shared().clock().monotonic());
    }
    if (run.stash_replay_due) engine.mark_stash_replay_due();
    return result;
  });
}

}  // namespace orlind::messenger::restore_engine
