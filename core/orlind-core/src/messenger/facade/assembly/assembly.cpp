#include "messenger/facade/assembly/assembly.h"

#include <optional>
#include <vector>

#include "account/diagnostics.h"
#include "calls.pb.h"
#include "frames.pb.h"
#include "group_log.pb.h"
#include "legacy_groups.pb.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/features/call_signals.h"
#include "messenger/pipelines/devices/user_cache.h"
#include "messenger/pipelines/group_engine/agk_step.h"
#include "messenger/pipelines/group_engine/fetch_keys.h"
#include "messenger/pipelines/group_engine/outbox_prep.h"
#include "messenger/pipelines/group_engine/rounds.h"
#include "messenger/pipelines/groups/join_requests.h"
#include "messenger/pipelines/inbound/pipeline.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/pipelines/outbound/device_sync_sessions.h"
#include "messenger/pipelines/restore_engine/engine_step.h"
#include "messenger/records/groups/members.h"
#include "util/expected.h"

namespace orlind::messenger {

namespace {

// The outbox's device interface, made on first use: its views hold references to the
// engine's shared state and account, which keep their addresses for the engine's life, so a
// resend that builds an outbox in the middle of a flush reuses the same objects.
struct OutboxDevices {
  std::optional<devices::DeviceSync> sync;
  std::optional<outbound::DeviceSyncSessions> sessions;
};

}  // namespace

Assembly assemble(EngineParts& parts, std::shared_ptr<CallSignalQueue> calls) {
  Assembly a{std::make_shared<devices::DeviceLayer>(), std::make_shared<outbound::OutboxParts>(),
             nullptr};
  const auto layer = a.layer;
  devices::install(parts, layer);
  auto pipeline = std::make_shared<inbound::Pipeline>();
  pipeline->make_senders = [layer](Engine& engine) -> std::unique_ptr<inbound::Senders> {
    return std::make_unique<inbound::DeviceSenders>(
        layer->state, [layer, &engine] { return layer->sync(engine); });
  };
  inbound::install(parts, std::move(pipeline));

  auto made = std::make_shared<OutboxDevices>();
  a.outbox->devices = [layer, made](Engine& engine) -> outbound::DeviceSessions& {
    (void)layer->sync(engine);  // a new connection makes keys queries available again
    if (!made->sessions) {
      made->sync.emplace(layer->sync(engine));
      const auto& ed = engine.crypto().ed25519_key().bytes;
      made->sessions.emplace(*made->sync, engine.shared(), layer->accepted,
                             std::vector<std::uint8_t>(ed.begin(), ed.end()));
    }
    return *made->sessions;
  };
  // A post to a legacy group chat names no recipients: it goes to the members its stored
  // row lists (the preparation leaves the own user out and adds the own devices).
  a.outbox->hooks.group_members = [](store::Store& db, const std::string& chat) {
    return groups::members(db, chat);
  };
  a.outbox->hooks.group_receipt_status = [](store::Store& db, std::string_view own,
                                            std::string_view message_id) {
    return groups::receipt_status(db, own, message_id);
  };
  // Queued call signals join the outbox first, so that the same pass sends them.
  parts.steps.push_back(
      [calls = std::move(calls)](Engine& engine) { return flush_calls(engine, *calls); });
  parts.steps.push_back(outbound::outbox_step(a.outbox));
  parts.steps.push_back(outbound::ephemeral_step(
      a.outbox, [](store::Store& db, std::string_view own, std::string_view chat) {
        const TransferProgress none;  // members only: no view is built
        return inbound::StoreNeighbours(std::string(own), none).other_members(db, chat);
      }));
  parts.after_attempt = outbound::overdue_after_attempt(a.outbox);

  // The layer's hooks live in the layer: they hold it and the outbox weakly, or the
  // pieces would keep each other alive.
  std::weak_ptr<devices::DeviceLayer> weak_layer = layer;
  std::weak_ptr<outbound::OutboxParts> weak_outbox = a.outbox;
  outbound::serve_resends(layer->hooks, [weak_layer, weak_outbox] {
    auto l = weak_layer.lock();
    auto o = weak_outbox.lock();
    // Only called from a synchronisation the engine runs, so both are alive.
    Engine& engine = *l->keys.engine;
    return outbound::Outbox(engine.shared(), o->devices(engine),
                            account::diagnostics::identity(engine.crypto()), o->state, o->hooks);
  });

  parts.on_reload = [layer](Engine&) { layer->state.users.clear(); };
  parts.mark_stale = [layer](Engine& engine,
                             const std::string& user) -> std::expected<void, EngineError> {
    return layer->sync(engine).mark_stale(user);
  };
  // Inside the engine's transaction with the store lock held: no loading through the cache.
  // A user this device keeps a record of is checked at once, so that a device the user signed
  // in on is known before anything is sent to it: what waits for it goes then (a held row, or
  // the resend after the user's devices were all replaced).
  parts.device_list_changed = [layer](Engine& engine, store::Store& db,
                                      const std::string& user) -> std::expected<void, EngineError> {
    if (auto* cached = layer->state.users.cached(user)) {
      cached->stale = true;
      ORLIND_TRY_MAP(EngineError, layer->state.users.save(db, user));
      engine.queue_device_check(user);
      return {};
    }
    auto stored = devices::read_user(db, user);
    ORLIND_TRY_MAP(EngineError, stored);
    if (!*stored) return {};
    (*stored)->stale = true;
    ORLIND_TRY_MAP(EngineError, devices::write_user(db, **stored));
    engine.queue_device_check(user);
    return {};
  };
  // Last, so that the group step runs right after the outbox flush and its cache reset
  // joins the layer's reload hook.
  a.gv2 = group_engine::install(parts);
  // The peer-assisted restore after the group step, on the same device layer.
  restore_engine::install(parts, layer, a.outbox);
  // The device layer's tests of a user's key: one of the devices listed, or one bound.
  auto device_test = [weak_layer](auto test) {
    return [weak_layer, test](
               Engine& engine, const std::string& user,
               std::span<const std::uint8_t> ed25519) -> std::expected<bool, EngineError> {
      auto l = weak_layer.lock();
      if (!l) return false;
      return (l->sync(engine).*test)(user, ed25519);
    };
  };
  a.gv2->steps.device_of = device_test(&devices::DeviceSync::device_of);
  a.gv2->steps.device_bound = device_test(&devices::DeviceSync::device_bound);
  a.gv2->steps.device_was_bound = device_test(&devices::DeviceSync::device_was_bound);
  std::weak_ptr<group_engine::Gv2> weak_gv2 = a.gv2;
  a.gv2->steps.agk_step = [weak_gv2](Engine& engine) -> std::expected<void, EngineError> {
    auto g = weak_gv2.lock();
    if (!g) return {};
    return group_engine::agk_step(engine, *g);
  };
  a.gv2->steps.fetch_keys = [weak_gv2](Engine& engine, const std::string& chat,
                                       std::uint64_t epoch) -> std::expected<void, EngineError> {
    auto g = weak_gv2.lock();
    if (!g) return {};
    ORLIND_TRY(group_engine::fetch_keys(engine, *g, chat, epoch));
    return {};
  };
  a.outbox->v2_item = [gv2 = a.gv2](Engine& engine, const store::OutboxEntry& row) {
    return group_engine::send_v2_item(engine, *gv2, row);
  };
  return a;
}

}  // namespace orlind::messenger
