#include "messenger/engine/engine.h"

#include <algorithm>

#include "crypto/random.h"
#include "frames.pb.h"
#include "messenger/base/endpoint_rules.h"
#include "messenger/base/netpaths.h"
#include "messenger/engine/attempt_log.h"
#include "messenger/engine/meta_values.h"
#include "net/failure_kind.h"
#include "net/routes/registry.h"
#include "util/expected.h"

namespace orlind::messenger {

using std::chrono::milliseconds;

std::expected<Command, util::RecvError> ChannelWait::until(CommandReceiver& rx,
                                                           util::MonoTime deadline,
                                                           const util::Clock& clock) {
  const auto left = deadline - clock.monotonic();
  if (left <= util::MonoTime::duration::zero()) {
    auto queued = rx.try_recv();
    if (!queued && queued.error() == util::RecvError::empty)
      return std::unexpected(util::RecvError::timeout);
    return queued;
  }
  return rx.recv_for(left);
}

std::expected<Command, util::RecvError> ChannelWait::forever(CommandReceiver& rx) {
  return rx.recv();
}

Engine::Engine(std::shared_ptr<Shared> shared, std::shared_ptr<SessionHolders> holders,
               std::shared_ptr<media::MediaState> media, CommandReceiver commands,
               account::DeviceCrypto crypto, EngineParts parts)
    : shared_(std::move(shared)),
      holders_(std::move(holders)),
      media_(std::move(media)),
      commands_(std::move(commands)),
      crypto_(std::make_unique<account::DeviceCrypto>(std::move(crypto))),
      parts_(std::move(parts)) {
  if (!parts_.dialer)
    parts_.dialer = std::make_shared<StrategyDialer>(shared_->dial_state(), &shared_->clock());
  if (!parts_.wait) parts_.wait = std::make_shared<ChannelWait>();
  if (!parts_.jitter)
    parts_.jitter = [](std::uint64_t max) -> std::uint64_t {
      // Two draws cover ranges above 32 bits; waits never come close.
      const auto bound = std::min<std::uint64_t>(max, 0xFFFF'FFFEu);
      return crypto::random_below(static_cast<std::uint32_t>(bound + 1));
    };
}

Engine::~Engine() {
  if (link_) link_->close();
}

std::expected<Engine, store::StoreError> Engine::create(std::shared_ptr<Shared> shared,
                                                        std::shared_ptr<SessionHolders> holders,
                                                        std::shared_ptr<media::MediaState> media,
                                                        CommandReceiver commands,
                                                        account::DeviceCrypto crypto,
                                                        EngineParts parts) {
  std::uint64_t last_seq = 0;
  std::int64_t rotated_at = 0;
  bool published = false;
  {
    auto db = shared->db();
    auto seq = db->meta("last_seq");
    ORLIND_TRY(seq);
    last_seq = meta_u64(*seq);
    auto keys = db->meta("keys_published");
    ORLIND_TRY(keys);
    published = keys->has_value();
    auto rotated = db->meta("fallback_rotated_at");
    ORLIND_TRY(rotated);
    rotated_at = static_cast<std::int64_t>(meta_u64(*rotated));
  }
  Engine engine(std::move(shared), std::move(holders), std::move(media), std::move(commands),
                std::move(crypto), std::move(parts));
  const auto& t = engine.shared_->timings();
  engine.heartbeat_interval = std::min<milliseconds>(t.heartbeat, milliseconds(25000));
  engine.last_heartbeat_at = engine.boot();
  engine.last_frame_at = engine.boot();
  engine.last_seq_ = last_seq;
  engine.keys_published = published;
  engine.fallback_rotated_at = rotated_at;
  if (!engine.shared_->bot() && engine.parts_.on_create)
    ORLIND_TRY(engine.parts_.on_create(engine));
  return engine;
}

void Engine::run(Engine engine) { engine.run_loop(); }

void Engine::set_link(std::unique_ptr<Link> link) {
  if (link_) link_->close();
  link_ = std::move(link);
  ahead_.clear();
  next_request_id_ = 1;
  install_waker();
}

void Engine::install_waker() {
  // A command sent while the engine waits on the socket ends that wait.
  auto waker = link_ ? link_->waker() : std::function<void()>{};
  commands_.set_notice(waker);
  if (waker) waker();
}

bool Engine::fallback_due() const {
  if (!keys_published) return false;
  return shared_->now_ms() - fallback_rotated_at >= shared_->timings().fallback_rotation.count();
}

bool Engine::caught_up() const {
  if (!catch_up_seq) return false;
  const bool outbox_idle = !outbox_due_ || outbox_backoff_until_ || outbox_retry_at_;
  if (!outbox_idle) return false;
  if (liveness_probe_at) return false;
  return last_seq_ >= *catch_up_seq;
}

void Engine::note_server_time(std::int64_t server_time_ms) {
  newest_server_time_ms_ = std::max(newest_server_time_ms_, server_time_ms);
}

bool Engine::outbox_flush_due() {
  if (!outbox_due_) return false;
  const auto now = mono();
  if (outbox_backoff_until_ && now < *outbox_backoff_until_) return false;
  if (outbox_retry_at_ && now < *outbox_retry_at_) return false;
  outbox_backoff_until_.reset();
  outbox_retry_at_.reset();
  return true;
}

std::vector<std::pair<std::string, DevicesReply>> Engine::take_device_requests() {
  auto taken = std::move(device_waiters_);
  device_waiters_.clear();
  return taken;
}

void Engine::run_deferred_jobs() {
  while (!deferred_jobs.empty() && request_depth == 0) {
    auto job = std::move(deferred_jobs.front());
    deferred_jobs.pop_front();
    if (job) job(*this);
  }
}

void Engine::run_loop() {
  auto backoff = shared_->timings().backoff_first;
  while (true) {
    if (parked) {
      auto command = parts_.wait->forever(commands_);
      if (!command || std::holds_alternative<commands::Stop>(*command)) return;
      (void)on_command(std::move(*command));
      continue;
    }
    std::expected<bool, EngineError> outcome = poll_commands();
    if (outcome && !*outcome) outcome = serve();
    const bool was_connected = shared_->connected.exchange(false);
    if (!outcome)
      log_attempt_end(current_path ? current_path->first : "", outcome.error(), was_connected,
                      shared_->diag());
    end_attempt(outcome, was_connected);
    if (was_connected) backoff = shared_->timings().backoff_first;
    if (outcome) return;  // a stop
    if (!recover(outcome.error(), was_connected, backoff)) return;
  }
}

std::expected<bool, EngineError> Engine::serve() {
  ORLIND_TRY(connect());
  shared_->connected.store(true);
  shared_->connections.fetch_add(1);
  shared_->emit(events::ConnectionChanged{true});
  while (true) {
    auto r = pass();
    if (!r) return r;
    if (*r) return true;
  }
}

std::expected<void, EngineError> Engine::connect() {
  auto id = holders_->network.id();
  if (id != network_id) {
    network_id = id;
    if (id) {
      std::optional<std::string> remembered;
      {
        auto db = shared_->db();
        if (auto record = db->net_path(*id); record && *record) remembered = (*record)->path;
      }
      if (remembered)
        shared_->endpoints()->start_at(*remembered, mono(), shared_->dial_state().registry());
    }
  }
  const std::string url = shared_->server_url();
  current_path = std::make_pair(url, id);
  auto dialed = parts_.dialer->dial(dial_request(url, id));
  ORLIND_TRY_MAP(EngineError, std::move(dialed));
  set_link(std::move(dialed->link));
  read_timeout = shared_->timings().poll;
  last_frame_at = boot();
  current_url = url;
  if (auto greeted = hello(); !greeted) return greeted;
  return adopt_connection(url, id, dialed->way, dialed->worked, dialed->base);
}

std::expected<bool, EngineError> Engine::pass() {
  const auto& t = shared_->timings();
  // R1, R2
  auto polled = poll_commands();
  ORLIND_TRY(polled);
  if (*polled) return true;
  if (parked) return std::unexpected(EngineError::of(EngineErrorKind::parked));
  const auto taken_at_start = taken_in_requests;
  // R3 to R6
  if (fallback_due()) keys_due = true;
  if (keys_due) {
    keys_due = false;
    if (auto r = publish_keys(); !r && !r.error().is(EngineErrorKind::retry_after))
      return util::error_of(r);
  }
  if (push_token_due) {
    push_token_due = false;
    ORLIND_TRY(send_push_token());
  }
  if (route_key_due) {
    route_key_due = false;
    ORLIND_TRY(register_route_key());
  }
  if (!turn_waiters.empty())
    ORLIND_TRY(fetch_turn());
  // R7 to R10: the steps of the other subsystems, in their order.
  for (auto& step : parts_.steps)
    ORLIND_TRY(step(*this));
  run_deferred_jobs();
  if (reload_pending && request_depth == 0)
    ORLIND_TRY(reload_now());
  // R11
  if (caught_up()) {
    catch_up_seq.reset();
    shared_->emit(events::CaughtUp{});
  }
  // R12 heartbeat
  const auto now_boot = boot();
  if (now_boot - last_heartbeat_at >= heartbeat_interval) {
    last_heartbeat_at = now_boot;
    if (!link_) return std::unexpected(EngineError::closed());
    v1::ClientFrame ping;
    ping.set_request_id(next_request_id_++);
    ping.mutable_ping()->set_client_time_ms(shared_->now_ms());
    ping.mutable_ping()->set_route_seq(holders_->routes.seq());
    ORLIND_TRY(link_->send(ping));
  }
  // R13 liveness probe
  if (liveness_probe_at) {
    if (*liveness_probe_at < last_frame_at) {
      liveness_probe_at.reset();
    } else if (now_boot - *liveness_probe_at > t.liveness_limit) {
      liveness_probe_at.reset();
      return std::unexpected(EngineError(net::TransportError::stalled()));
    }
  }
  // R14, R15
  if (!link_) return std::unexpected(EngineError::closed());
  if (link_->stalled(t.stall_limit))
    return std::unexpected(EngineError(net::TransportError::stalled()));
  if (now_boot - last_frame_at > 2 * heartbeat_interval + t.silence_grace)
    return std::unexpected(EngineError(net::TransportError::stalled()));
  // R16
  const auto now = mono();
  const bool call_window = call_window_until_ && *call_window_until_ > now;
  if (turn_waiters.empty() && !call_window) {
    {
      // The preferred entry is tried again unless a recent probe says how it does.
      auto endpoints = shared_->endpoints();
      if (auto preferred = endpoint_rules::preferred_due(*endpoints, now)) {
        if (!path_scores.knows(holders_->network.id(), *preferred, now))
          return std::unexpected(EngineError::of(EngineErrorKind::back_to_preferred));
        endpoints->postpone_preferred(now);
      }
    }
    ORLIND_TRY(route_switch_step());
    ORLIND_TRY(path_probe_step());
  }
  // R17
  const auto want = call_window ? std::min(t.poll, t.fast_poll) : t.poll;
  if (want != read_timeout) {
    ORLIND_TRY(link_->set_poll(want));
    read_timeout = want;
  }
  // R18
  auto frame = next_frame(taken_in_requests == taken_at_start);
  ORLIND_TRY(frame);
  if (!*frame) return false;
  last_frame_at = boot();
  // The service sends a backlog in a run of frames: those that have arrived behind an
  // envelope are read now, up to a bound and up to the first that is no envelope, so that
  // their envelopes are opened while the commits before them wait for the disk. A read
  // error here stays with the link and ends the next read.
  auto is_envelope = [](const v1::ServerFrame& f) {
    return f.has_event() && f.event().has_envelope();
  };
  if (is_envelope(**frame))
    while (ahead_.size() < kFramesAhead && (ahead_.empty() || is_envelope(*ahead_.back()))) {
      auto more = link_->recv_ready();
      if (!more || !*more) break;
      ahead_.push_back(std::make_unique<v1::ServerFrame>(std::move(**more)));
    }
  ORLIND_TRY(on_frame(std::move(**frame)));
  return false;
}

void Engine::answer_waiters_offline() {
  auto turn = std::move(turn_waiters);
  turn_waiters.clear();
  for (auto& w : turn) w.send(std::unexpected(MessengerError::network("not connected")));
  auto devices = take_device_requests();
  for (auto& [user, w] : devices)
    w.send(std::unexpected(MessengerError::network("not connected")));
}

void Engine::end_attempt(const std::expected<bool, EngineError>& outcome, bool was_connected) {
  if (link_) {
    link_->close();
    link_.reset();
    commands_.set_notice({});
  }
  // Read and not acknowledged: the service sends it again on the next connection.
  ahead_.clear();
  if (was_connected && !outcome && current_url &&
      (outcome.error().is(EngineErrorKind::transport) ||
       outcome.error().is(EngineErrorKind::protocol))) {
    const auto now = mono();
    auto& losses = path_scores.table(holders_->network.id(), now).addrs[*current_url].losses;
    std::erase_if(losses, [&](util::MonoTime at) {
      return at <= now && now - at >= shared_->timings().loss_window;
    });
    losses.push_back(now);
  }
  catch_up_seq.reset();
  preopen.reset();
  probe_rx.reset();
  route_check.reset();
  next_probe_at.reset();
  current_spec.reset();
  current_url.reset();
  route_check_at.reset();
  route_move_at.reset();
  calls_retry_at.reset();
  answer_waiters_offline();
  if (was_connected) {
    events::ConnectionChanged lost;
    if (!outcome) {
      lost.failure = outcome.error().kind;
      lost.failure_text = outcome.error().text();
    }
    shared_->emit(std::move(lost));
  }
  holders_->ephemeral.items()->clear();
  std::vector<std::string> chats;
  {
    auto typing = holders_->typing.in();
    for (auto& [chat, _] : *typing) chats.push_back(chat);
    typing->clear();
  }
  std::set<std::string> groups;
  {
    auto typing = holders_->typing.group();
    for (auto& [key, _] : *typing) groups.insert(key.first);
    typing->clear();
  }
  chats.insert(chats.end(), groups.begin(), groups.end());
  for (auto& chat : chats) shared_->emit(events::TypingChanged{chat, false, 0});
}

namespace {

std::optional<net::FailureKind> failure_kind_of(const EngineError& error) {
  if (error.is(EngineErrorKind::protocol)) return net::FailureKind::hello;
  if (error.is(EngineErrorKind::transport) && error.transport) {
    if (error.transport->kind == net::TransportErrorKind::stalled)
      return net::FailureKind::freeze16k;
    return error.transport->failure_kind();
  }
  return std::nullopt;
}

}  // namespace

void Engine::note_failure(const EngineError& error) {
  const auto kind = failure_kind_of(error);
  auto path = std::move(current_path);
  current_path.reset();
  const auto wall = shared_->now_ms();
  if (path && kind && *kind != net::FailureKind::paused) {
    const auto& [url, network] = *path;
    const std::string link = shared_->dial_state().registry().public_name(url);
    {
      auto db = shared_->db();
      (void)netpaths::blocked(*db, network, link, *kind, wall);
    }
    // A pushed node's own record keeps its last failure; the route runtime's lock comes
    // before the store's, as in adoption.
    if (link.starts_with("rt:")) {
      auto rt = holders_->routes.runtime();
      if (*rt) {
        auto db = shared_->db();
        (void)(*rt)->note(*db, link, wall, net::failure_kind_name(*kind));
      }
    }
  }
  auto endpoints = shared_->endpoints();
  if (kind)
    endpoint_rules::count_failure(
        *endpoints, shared_->dial_state().registry().public_name(endpoints->current()), *kind);
  switched_ = endpoint_rules::rotate(*endpoints, mono());
}

bool Engine::recover(const EngineError& error, bool was_connected, milliseconds& backoff) {
  const auto& t = shared_->timings();
  using K = net::TransportErrorKind;
  if (error.is(EngineErrorKind::parked)) {
    backoff = t.backoff_first;
    return true;
  }
  if (error.is(EngineErrorKind::back_to_preferred)) {
    endpoint_rules::back_to_preferred(*shared_->endpoints());
    return true;
  }
  if (error.is(EngineErrorKind::pushed_node)) {
    backoff = t.backoff_first;
    return true;
  }
  bool noted = false;
  if (error.is_transport(K::stalled)) {
    noted = true;
  } else if (error.is_transport(K::update_required)) {
    noted = false;
  } else if (error.is(EngineErrorKind::transport) || error.is(EngineErrorKind::protocol)) {
    noted = !was_connected ||
            endpoint_rules::repeated_loss(*shared_->endpoints(), mono(), t.repeat_loss_window);
  }
  if (noted)
    note_failure(error);
  else
    switched_ = false;

  milliseconds chosen = backoff;
  if (error.is_transport(K::replaced)) {
    chosen = t.backoff_max;
  } else if (error.is_transport(K::update_required)) {
    shared_->emit(events::UpdateRequired{});
    chosen = t.update_wait;
  } else if (error.is_transport(K::revoked) || error.is(EngineErrorKind::token_rejected)) {
    shared_->log_out();
    return false;
  } else if (error.is(EngineErrorKind::closed)) {
    return false;
  } else if (error.is(EngineErrorKind::network_changed)) {
    chosen = t.backoff_first;
  }
  if (auto r = reload(); !r) chosen = t.backoff_max;
  if (parts_.after_attempt) parts_.after_attempt(*this);

  bool restricted = false;
  milliseconds wait = chosen;
  if (error.is(EngineErrorKind::network_changed)) {
    wait = milliseconds(0);
  } else if (switched_) {
    wait = t.backoff_first;
  } else if (auto id = holders_->network.id()) {
    std::optional<store::NetPath> record;
    {
      auto db = shared_->db();
      if (auto stored = db->net_path(*id); stored) record = *stored;
    }
    if (record &&
        whitelist_mode(*record, shared_->now_ms(), t.whitelist_verdict_life.count())) {
      wait = std::max(t.whitelist_wait, chosen);
      restricted = true;
    }
  }
  const auto jitter = milliseconds(parts_.jitter(static_cast<std::uint64_t>(wait.count()) / 4));
  const auto start = mono();
  auto deadline = start + wait + jitter;
  const auto early = start + t.backoff_first;

  while (true) {
    auto command = parts_.wait->until(commands_, deadline, shared_->clock());
    if (!command) {
      if (command.error() == util::RecvError::timeout) break;
      return false;
    }
    if (std::holds_alternative<commands::Stop>(*command)) return false;
    if (std::holds_alternative<commands::Wake>(*command)) {
      (void)on_command(std::move(*command));
      if (restricted) {
        backoff = t.backoff_first;
        return true;
      }
      deadline = std::min(deadline, early);
      continue;
    }
    const bool reconnect =
        std::holds_alternative<commands::PushWake>(*command) ||
        (std::holds_alternative<commands::NetworkTypeChanged>(*command) &&
         std::get<commands::NetworkTypeChanged>(*command).current != 1) ||
        (std::holds_alternative<commands::NetworkIdChanged>(*command) &&
         std::get<commands::NetworkIdChanged>(*command).current.has_value());
    if (reconnect) {
      backoff = t.backoff_first;
      return true;
    }
    auto handled = on_command(std::move(*command));
    if (!handled || parked) break;
  }
  backoff = switched_ ? chosen : std::min(2 * chosen, t.backoff_max);
  return true;
}

}  // namespace orlind::messenger
