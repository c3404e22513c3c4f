#include "messenger/assembly.h"

#include <optional>
#include <vector>

#include "account/diagnostics.h"
#include "messenger/devices/user_cache.h"
#include "messenger/inbound/held.h"
#include "messenger/inbound/intake.h"
#include "messenger/inbound/pipeline.h"
#include "messenger/inbound/store_ports.h"
#include "messenger/outbound/device_sync_sessions.h"

namespace orlind::messenger {

namespace {

// The inbound pipeline over the shared device layer; built on the engine thread.
struct Inbound {
  Inbound(std::shared_ptr<devices::DeviceLayer> layer, Engine& engine)
      : senders(layer->state, [layer, &engine] { return layer->sync(engine); }),
        intake(senders, neighbours),
        held(intake) {}
  inbound::DeviceSenders senders;
  inbound::StoreNeighbours neighbours;
  inbound::Intake intake;
  inbound::Held held;
};

struct InboundSlot {
  std::unique_ptr<Inbound> parts;
};

// The outbox's device interface, made once per engine. The views hold references only, so
// a resend that builds an outbox in the middle of a flush reuses the same objects.
struct OutboxDevices {
  Engine* engine = nullptr;
  std::optional<devices::DeviceSync> sync;
  std::optional<outbound::DeviceSyncSessions> sessions;
};

void install_inbound(EngineParts& parts, const std::shared_ptr<devices::DeviceLayer>& layer) {
  auto slot = std::make_shared<InboundSlot>();
  auto start = [slot, layer](Engine& engine) -> std::expected<void, EngineError> {
    if (slot->parts) return {};
    auto made = std::make_unique<Inbound>(layer, engine);
    inbound::EngineHost host(engine, made->intake, false);
    if (auto r = made->held.start(host); !r) return std::unexpected(EngineError(r.error()));
    if (auto r = made->intake.sweep_unsupported(engine.shared()); !r)
      return std::unexpected(EngineError(r.error()));
    slot->parts = std::move(made);
    return {};
  };
  parts.on_envelope = [slot, start](Engine& engine, const v1::InboxEvent& event, std::uint64_t,
                                    std::int64_t)
      -> std::expected<std::vector<Event>, EngineError> {
    if (auto r = start(engine); !r) return std::unexpected(r.error());
    inbound::EngineHost host(engine, slot->parts->intake, true);
    if (auto r = slot->parts->held.on_event(host, event); !r) return std::unexpected(r.error());
    return std::vector<Event>{};
  };
  parts.steps.push_back([slot, start](Engine& engine) -> std::expected<void, EngineError> {
    if (auto r = start(engine); !r) return r;
    inbound::EngineHost host(engine, slot->parts->intake, false);
    return slot->parts->held.held_step(host);
  });
}

}  // namespace

Assembly assemble(EngineParts& parts) {
  Assembly a{std::make_shared<devices::DeviceLayer>(), std::make_shared<outbound::OutboxParts>()};
  const auto layer = a.layer;
  devices::install(parts, layer);
  install_inbound(parts, layer);

  auto made = std::make_shared<OutboxDevices>();
  a.outbox->devices = [layer, made](Engine& engine) -> outbound::DeviceSessions& {
    (void)layer->sync(engine);  // a new connection makes keys queries available again
    if (made->engine != &engine) {
      made->sessions.reset();
      made->sync.emplace(layer->sync(engine));
      const auto& ed = engine.crypto().ed25519_key().bytes;
      made->sessions.emplace(*made->sync, engine.shared(), layer->accepted,
                             std::vector<std::uint8_t>(ed.begin(), ed.end()));
      made->engine = &engine;
    }
    return *made->sessions;
  };
  parts.steps.push_back(outbound::outbox_step(a.outbox));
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
  parts.device_list_changed = [layer](Engine&, store::Store& db,
                                      const std::string& user) -> std::expected<void, EngineError> {
    if (auto* cached = layer->state.users.cached(user)) {
      cached->stale = true;
      if (auto r = layer->state.users.save(db, user); !r) return std::unexpected(EngineError(r.error()));
      return {};
    }
    auto stored = devices::read_user(db, user);
    if (!stored) return std::unexpected(EngineError(stored.error()));
    if (!*stored) return {};
    (*stored)->stale = true;
    if (auto r = devices::write_user(db, **stored); !r) return std::unexpected(EngineError(r.error()));
    return {};
  };
  return a;
}

}  // namespace orlind::messenger
