/*
 * Ties the engine to the inbound pipeline. install adds an envelope handler and two steps for the
 * engine's passes; they share one Pipeline, whose parts are built at first use. Each call wraps
 * the engine in a short-lived EngineHost, and events let through by the held gate come back to
 * process_event, which runs the intake and emits the results. The stash replay uses the same
 * intake through stash_ports, with content that is already open.
 */
#include "messenger/pipelines/inbound/pipeline.h"

#include <algorithm>

#include "messenger/pipelines/devices/device_lines.h"
#include "messenger/pipelines/message_view/view.h"
#include "util/expected.h"

namespace orlind::messenger::inbound {

// Inside the handler the call does nothing, because the engine records the seq itself.
void EngineHost::set_last_seq(std::uint64_t seq) {
  if (!in_handler_) engine_.set_last_seq(seq);
}

std::expected<void, EngineError> EngineHost::acknowledge(std::uint64_t seq) {
  // The handler's caller acknowledges once the handler returns.
  if (in_handler_) return {};
  (void)seq;
  // Outside the handler there is no inbox event in hand to acknowledge, so the call is an error.
  return std::unexpected(EngineError::protocol_error("acknowledgement outside an inbox event"));
}

// Inside the handler the envelope goes straight to the intake; outside it the event takes the
// engine's own route. An event without an envelope is a success with nothing done.
std::expected<void, EngineError> EngineHost::process_event(const v1::InboxEvent& event) {
  if (!in_handler_) return engine_.process_event(event);
  if (!event.has_envelope()) return {};
  // The envelopes read ahead are copied only when the intake starts opening them.
  std::vector<v1::Envelope> next;
  if (intake_.opens_next()) next = engine_.envelopes_ahead();
  auto events =
      intake_.on_envelope(*this, event.envelope(), event.seq(), event.server_time_ms(), next);
  // On an error nothing is emitted, since events are published only from a successful result.
  ORLIND_TRY(events);
  for (auto& e : *events) engine_.shared().emit(std::move(e));
  return {};
}

void EngineHost::open_call_window() {
  // The end is set on the monotonic clock, so a change of the wall clock does not move the 90
  // seconds.
  engine_.open_call_window(engine_.shared().clock().monotonic() + std::chrono::seconds(90));
}

restore_engine::StashPorts stash_ports(Host& host, Intake& intake) {
  restore_engine::StashPorts ports;
  ports.is_member = [&intake](store::Store& db, std::string_view chat, std::string_view user) {
    return intake.neighbours().is_member(db, chat, user);
  };
  ports.own_sender_trusted = [&intake](std::uint32_t device, std::span<const std::uint8_t> key) {
    return intake.senders().own_sender_trusted(device, key);
  };
  ports.deliver = [&host, &intake](v1::Envelope envelope, std::uint64_t seq,
                                   std::int64_t server_time_ms, v1::Content content) {
    // The content is set just before the call and cleared after it, on failure too; left behind,
    // it would be taken for the next envelope. No following envelopes are passed, so the replay
    // opens nothing ahead.
    intake.preopened = std::move(content);
    auto events = intake.on_envelope(host, std::move(envelope), seq, server_time_ms);
    intake.preopened.reset();
    return events;
  };
  const SenderDevice me = host.me();
  ports.own_device_key = [&intake, me](std::uint32_t device, std::span<const std::uint8_t> identity)
      -> std::expected<std::vector<std::uint8_t>, EngineError> {
    auto record = intake.senders().user(me.user_id);
    ORLIND_TRY(record);
    // Both the device number and the identity key must match. An empty identity matches no device,
    // not even one stored without a key; the answer is then an empty key, not an error.
    for (const auto& d : (*record)->devices)
      if (d.device_id == device && !identity.empty() && std::ranges::equal(d.curve25519, identity))
        return d.ed25519;
    return std::vector<std::uint8_t>{};
  };
  // A default that uses the current time as it is; the replay step in install puts its own rule in
  // its place.
  ports.line_base = [](std::int64_t now_ms) { return now_ms; };
  const auto& key = host.crypto().ed25519_key().bytes;
  ports.own_ed25519.assign(key.begin(), key.end());
  ports.view = [&intake, me](store::Store& db, store::StoredMessage row)
      -> std::expected<MessageView, store::StoreError> {
    auto v = view(db, me.user_id, std::move(row), intake.neighbours());
    ORLIND_TRY(v);
    return event_view(*v);
  };
  return ports;
}

void install(EngineParts& parts, std::shared_ptr<Pipeline> pipeline) {
  // Builds the parts once and is called by the handler and both steps. They are stored only after
  // the held gate has started and the unsupported rows were swept, so a failure leaves `parts`
  // empty and the next event or pass starts over.
  auto start = [pipeline](Engine& engine) -> std::expected<void, EngineError> {
    if (pipeline->parts) return {};
    std::unique_ptr<Senders> senders = pipeline->make_senders
                                           ? pipeline->make_senders(engine)
                                           : std::make_unique<StoreSenders>(engine.shared());
    // The members refer to one another (the intake to the senders and neighbours, the held gate to
    // the intake), so the parts are built in place on the heap and only the pointer moves.
    auto made = std::make_unique<Pipeline::Parts>(
        std::move(senders), engine.shared().config().user_id, engine.shared().transfer_progress());
    EngineHost host(engine, made->intake, false);
    ORLIND_TRY_MAP(EngineError, made->held.start(host));
    ORLIND_TRY_MAP(EngineError, made->intake.sweep_unsupported(engine.shared()));
    pipeline->parts = std::move(made);
    return {};
  };
  parts.on_envelope = [pipeline, start](Engine& engine, const v1::InboxEvent& event,
                                        std::uint64_t, std::int64_t)
      -> std::expected<std::vector<Event>, EngineError> {
    ORLIND_TRY(start(engine));
    EngineHost host(engine, pipeline->parts->intake, true);
    ORLIND_TRY(pipeline->parts->held.on_event(host, event));
    // The events were already emitted in process_event; returning them too would publish them
    // twice.
    return std::vector<Event>{};
  };
  parts.steps.push_back([pipeline, start](Engine& engine) -> std::expected<void, EngineError> {
    if (auto r = start(engine); !r) return r;
    EngineHost host(engine, pipeline->parts->intake, false);
    return pipeline->parts->held.held_step(host);
  });
  // Stashed posts that can be taken now pass the dispatch again with their stored seq,
  // which is never above the stored `last_seq`, so the replay cannot move it.
  parts.steps.push_back([pipeline, start](Engine& engine) -> std::expected<void, EngineError> {
    // Asked before start, so a pass with no replay due builds nothing.
    if (!engine.stash_replay_due()) return {};
    if (auto r = start(engine); !r) return r;
    EngineHost host(engine, pipeline->parts->intake, false);
    auto ports = stash_ports(host, pipeline->parts->intake);
    // Replaces the default line base, so that replayed posts are judged with the engine's replay
    // cap and newest server time as well as the clock.
    ports.line_base = [&engine](std::int64_t now_ms) {
      return devices::line_base(now_ms, engine.replay_cap(), engine.newest_server_time_ms());
    };
    return restore_engine::replay_group_stash(engine.shared(), engine.me(),
                                              engine.stash_replay_due(), ports);
  });
}

}  // namespace orlind::messenger::inbound
