#pragma once
// The state of the engine thread: the one owner of the live session, the Olm
// account and the engine's queues. Other threads reach it only by commands.
// `Engine::run` is the whole life of the thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/device_crypto.h"
#include "messenger/base/command.h"
#include "messenger/base/engine_error.h"
#include "messenger/base/holders.h"
#include "messenger/base/path_memory.h"
#include "messenger/base/shared.h"
#include "messenger/engine/dialer.h"
#include "messenger/engine/link.h"
#include "messenger/engine/path_probe.h"
#include "net/pathprobe/path_scores.h"
#include "net/strategy/dial_check.h"
#include "util/clock.h"

namespace orlind::v1 {
class ClientFrame;
class GroupHead;
class Envelope;
class InboxEvent;
class ServerFrame;
}  // namespace orlind::v1

namespace orlind::messenger {

namespace group_engine {
struct Gv2;
}
namespace media {
class MediaState;
}

// The engine's blocking waits for a command. The real one waits on the
// channel; a test's can move a manual clock instead of waiting.
class CommandWait {
 public:
  virtual ~CommandWait() = default;
  virtual std::expected<Command, util::RecvError> until(CommandReceiver& rx,
                                                        util::MonoTime deadline,
                                                        const util::Clock& clock) = 0;
  virtual std::expected<Command, util::RecvError> forever(CommandReceiver& rx) = 0;
};

class ChannelWait final : public CommandWait {
 public:
  std::expected<Command, util::RecvError> until(CommandReceiver& rx, util::MonoTime deadline,
                                                const util::Clock& clock) override;
  std::expected<Command, util::RecvError> forever(CommandReceiver& rx) override;
};

// Handling of an inbox envelope: its effects (storing "last_seq" with them
// for a non-zero sequence) and the events to emit. The inbound pipeline
// provides it.
using EnvelopeHandler = std::function<std::expected<std::vector<Event>, EngineError>(
    Engine&, const v1::InboxEvent&, std::uint64_t seq, std::int64_t server_time_ms)>;

// A periodic step of another subsystem, run in every pass while connected.
using PassStep = std::function<std::expected<void, EngineError>(Engine&)>;

// The key the service lists for one of the account's settled devices, as the device
// layer's cache holds it.
using OwnDeviceKeyFn = std::function<std::expected<std::optional<std::vector<std::uint8_t>>,
                                                   EngineError>(Engine&, std::uint32_t device_id)>;

struct EngineParts {
  std::shared_ptr<Dialer> dialer;       // a StrategyDialer when null
  std::shared_ptr<CommandWait> wait;    // a ChannelWait when null
  // A whole number of milliseconds drawn uniformly from [0, max]; random when null.
  std::function<std::uint64_t(std::uint64_t max)> jitter;
  EnvelopeHandler on_envelope;          // envelopes stay unacknowledged when null
  std::vector<PassStep> steps;
  // Run after every ended connection attempt, once the account is reloaded
  // (the overdue check of the outbox).
  std::function<void(Engine&)> after_attempt;
  // The device layer's part of the engine's work on peer records; each may be
  // left empty.
  //  - on_reload: the account was reloaded; cached peer records go (never
  //    inside a request wait, so no caller holds one then);
  //  - mark_stale: the user's device list must be fetched again;
  //  - device_list_changed: the service says the user's list changed; runs
  //    inside the transaction that also stores the event's sequence number,
  //    with the store lock held (it uses `db`, never `Shared::db`).
  std::function<void(Engine&)> on_reload;
  std::function<std::expected<void, EngineError>(Engine&, const std::string& user_id)> mark_stale;
  std::function<std::expected<void, EngineError>(Engine&, store::Store& db,
                                                 const std::string& user_id)>
      device_list_changed;
  //  - own_device_key: the key the service lists for one of the account's settled
  //    devices, as the layer's cache holds it (own-device decisions); without it the
  //    stored own record is read.
  OwnDeviceKeyFn own_device_key;
  // The pipelines' own part of the engine's work, which the engine cannot name (they build
  // on it). Each may be left empty; the messenger's start fills in the standard ones
  // (`MessengerParts::standard_work`).
  //  - on_create: one-time work when the engine is made, in the group engine the groups
  //    sent once to the own devices; its failure fails the making. Bots skip it;
  //  - own_devices_change, own_device_decide: the own-device change and decision
  //    commands; without them each is answered as closed. `decide` gets the device
  //    layer's `own_device_key` (empty when unset).
  std::function<std::expected<void, store::StoreError>(Engine&)> on_create;
  std::function<std::expected<void, EngineError>(Engine&, commands::OwnDevicesChange&)>
      own_devices_change;
  std::function<std::expected<void, EngineError>(Engine&, commands::OwnDeviceDecide&,
                                                 const OwnDeviceKeyFn& own_device_key)>
      own_device_decide;
  // A group head the service pushed as an inbox event (the group engine's entry); the
  // event's position is stored after it succeeded.
  std::function<std::expected<void, EngineError>(Engine&, const v1::GroupHead&)> on_group_head;
  // Called at named points of the engine's work ("keys_stored": the account
  // with the keys about to be uploaded is in the store). Crash tests end the
  // process there.
  std::function<void(std::string_view point)> fault_point;
  // The group engine's state, when the group step is installed.
  std::shared_ptr<group_engine::Gv2> gv2;
  // The background dial of a route check; `strategy::dial_check` when null.
  std::function<bool(const net::PathSpec&, std::chrono::milliseconds)> dial_check;
  // Starts the return check after an adoption over a special way;
  // `strategy::adopt` when null.
  std::function<bool(net::strategy::ReturnCheck)> return_check;
  // The health checks of a path-probe pass, run on the probe thread;
  // `probe_targets` with the URL's dial limiter when null.
  ProbeRunner probe;
  // The handle's part (`MessengerParts::handle_work`); nothing is done when one is empty:
  //  - save_clock: saves the server clock now, its time just learned from the greeting;
  //  - bot_met: the inbound met a bot this device may not know yet (a refresh of the list);
  //  - expiry_wake: a message's end was set or moved (the expiry threads look again).
  std::function<void(Shared&)> save_clock;
  std::function<void(Shared&)> bot_met;
  std::function<void()> expiry_wake;
};

using Preopened = std::expected<Dialed, net::TransportError>;

class Engine;

// The connection loop's own state: timers, due marks, the connection in use and the
// measurements behind the choice of the next one. Engine keeps it as a private base, so
// the loop's code names the fields directly and nothing outside writes them.
struct EngineLoop {
  std::optional<std::uint64_t> catch_up_seq;
  bool keys_published = false;
  bool keys_due = true;
  bool push_token_due = false;
  bool route_key_due = false;
  bool parked = false;
  std::int64_t fallback_rotated_at = 0;
  std::optional<util::MonoTime> calls_retry_at;
  std::optional<util::MonoTime> next_probe_at, route_check_at, route_move_at, last_switch_at;
  std::chrono::milliseconds heartbeat_interval{20000};
  std::chrono::milliseconds read_timeout{0};
  util::BootTime last_heartbeat_at{}, last_frame_at{};
  std::optional<util::BootTime> liveness_probe_at;
  std::optional<std::string> network_id;
  std::optional<std::pair<std::string, std::optional<std::string>>> current_path;
  std::optional<std::string> current_url;
  std::optional<net::PathSpec> current_spec;
  std::optional<Way> current_way;
  std::vector<TurnReply> turn_waiters;
  std::uint32_t request_depth = 0;
  std::deque<std::function<void(Engine&)>> deferred_jobs;
  // Commands and frames taken in by the waits of requests. A pass that took any in after its
  // first drain reads the link without waiting: the work they brought became due after its
  // turn in that pass, and the wake-up that announced them was spent on the request's wait.
  std::uint64_t taken_in_requests = 0;
  bool reload_pending = false;
  // Per-network measurements of the endpoints; connection losses are kept here.
  net::PathScores path_scores;
  // The one pending pre-open: its URL and the channel of its outcome.
  std::optional<std::pair<std::string, util::Receiver<Preopened>>> preopen;
  // The background route check in flight.
  std::optional<util::Receiver<bool>> route_check;
  // The probe pass in flight, and the start of the round-robin choice of other endpoints.
  std::optional<util::Receiver<std::vector<ProbeSample>>> probe_rx;
  std::uint64_t probe_rotation = 0;
};

class Engine : private EngineLoop {
 public:
  // Builds the engine from the store. Called on the opening thread. `holders` and `media` are
  // the handle's, never null.
  static std::expected<Engine, store::StoreError> create(std::shared_ptr<Shared> shared,
                                                         std::shared_ptr<SessionHolders> holders,
                                                         std::shared_ptr<media::MediaState> media,
                                                         CommandReceiver commands,
                                                         account::DeviceCrypto crypto,
                                                         EngineParts parts = {});
  Engine(Engine&&) noexcept = default;
  Engine& operator=(Engine&&) noexcept = delete;
  ~Engine();

  // The body of the engine thread; returns when the loop ends.
  static void run(Engine engine);
  void run_loop();

  // ---- commands ----
  // Drains the channel without blocking; true when the engine must stop.
  std::expected<bool, EngineError> poll_commands();
  std::expected<void, EngineError> on_command(Command command);

  // ---- frames ----
  std::expected<v1::ServerFrame, EngineError> request_inner(v1::ClientFrame body);
  // Sends a frame that waits for no answer (request id 0); the closed error without a link.
  std::expected<void, EngineError> send_unanswered(v1::ClientFrame frame);
  std::expected<void, EngineError> hello();
  std::expected<void, EngineError> on_frame(v1::ServerFrame frame);
  // The frame read ahead, else one from the link (nothing when the poll time-out passed).
  // Without `wait`, only a frame that has arrived already.
  std::expected<std::optional<v1::ServerFrame>, net::TransportError> next_frame(bool wait = true);
  std::expected<void, EngineError> process_event(const v1::InboxEvent& event);
  // Re-reads the account and the inbox position; deferred while a request waits.
  std::expected<void, EngineError> reload();
  SenderDevice me() const;

  // ---- keys, tokens, relays ----
  std::expected<void, EngineError> publish_keys();
  std::expected<void, EngineError> send_push_token();
  std::expected<void, EngineError> fetch_turn();
  bool fallback_due() const;
  std::function<crypto::Ed25519Signature(crypto::ByteView)> sign_fn() const;

  // ---- connections ----
  std::expected<void, EngineError> adopt_connection(const std::string& url,
                                                    const std::optional<std::string>& network,
                                                    const Way& way, const net::PathSpec& worked,
                                                    const net::PathSpec& base);
  PathMemory path_memory_with_verdict(const std::optional<std::string>& network,
                                      const std::string& url);
  // Opens a connection to another endpoint on a background thread while the
  // live one stays; the outcome waits in `preopen`.
  void start_preopen(const std::string& url, const std::optional<std::string>& network);
  // Arms the timers that move the engine onto a pushed node.
  void plan_route_switch();
  // Fires those timers: checks the first live node in the background,
  // pre-opens to it, or ends the connection with "moving to a pushed node".
  std::expected<void, EngineError> route_switch_step();
  bool caught_up() const;
  // Receives a pre-opened connection, or the samples of a probe pass, or starts a pass.
  std::expected<void, EngineError> path_probe_step();

  // ---- pushed routes ----
  // Registers the route key (rotated first when 90 days old) unless the service has it.
  std::expected<void, EngineError> register_route_key();
  // A blob from the greeting answer or a pong.
  void on_route_blob(std::span<const std::uint8_t> blob);

  // ---- what other subsystems ask of the engine ----
  Shared& shared() { return *shared_; }
  const std::shared_ptr<Shared>& shared_ptr() const { return shared_; }
  // Who is typing, and the ephemeral items waiting for the next flush.
  Typing& typing() { return holders_->typing; }
  EphemeralQueue& ephemeral() { return holders_->ephemeral; }
  // The inbound met a bot this device may not know yet.
  void bot_met() {
    if (parts_.bot_met) parts_.bot_met(*shared_);
  }
  // A message's end was set or moved.
  void wake_expiry() {
    if (parts_.expiry_wake) parts_.expiry_wake();
  }
  // Whether the service offers v2 groups now; the group engine's rounds set it.
  std::atomic<bool>& groups_v2_available() { return holders_->groups_v2_available; }
  // The handle's network, policy and link class, for what the pipelines decide by them, and
  // the transfer workers' wake-ups.
  const media::MediaState& media() const { return *media_; }
  media::MediaState& media() { return *media_; }
  // The account, at one address for the engine's whole life (moves of the engine and
  // reloads keep it), so views over it stay valid.
  account::DeviceCrypto& crypto() { return *crypto_; }
  bool online() const { return link_ != nullptr; }
  // The group engine's state; null when no group step is installed.
  group_engine::Gv2* gv2() const { return parts_.gv2.get(); }
  // A named point of the engine's work, where crash tests may end the process.
  void fault(std::string_view point) const {
    if (parts_.fault_point) parts_.fault_point(point);
  }
  // For tests: puts a link in place as a connect would.
  void set_link(std::unique_ptr<Link> link);

  // At most this many frames are read ahead of the one being handled.
  static constexpr std::size_t kFramesAhead = 8;
  // The envelopes of the frames read ahead of the one being handled, in order, as far as
  // they are inbox envelopes the engine has not handled yet: the pipeline opens them beside
  // the commits before them.
  std::vector<v1::Envelope> envelopes_ahead() const;

  // The inbox position: the highest acknowledged sequence number.
  std::uint64_t last_seq() const { return last_seq_; }
  void set_last_seq(std::uint64_t seq) { last_seq_ = seq; }
  // Whether the inbox is still behind the position the last hello (or push wake) named.
  bool inbox_behind() const { return catch_up_seq && last_seq_ < *catch_up_seq; }
  // The largest server time of a new inbox event or a send's acceptance.
  std::int64_t newest_server_time_ms() const { return newest_server_time_ms_; }
  void note_server_time(std::int64_t server_time_ms);
  // Whether a request waits for its answer (the caller's records are in use).
  bool in_request() const { return request_depth > 0; }

  // The outbox's turn in the loop: due marks from every subsystem that queued a row; the
  // flush ends with `set_outbox_due` and may set its two deadlines.
  void mark_outbox_due() { outbox_due_ = true; }
  bool outbox_due() const { return outbox_due_; }
  // Whether the loop may flush now; clears the deadlines that have passed.
  bool outbox_flush_due();
  void set_outbox_due(bool due) { outbox_due_ = due; }
  void set_outbox_retry_at(util::MonoTime at) { outbox_retry_at_ = at; }
  void set_outbox_backoff_until(util::MonoTime until) { outbox_backoff_until_ = until; }

  // While the held events of a sender are replayed: one millisecond before the oldest of
  // them, so that the lines the replay writes sort before those events.
  void set_replay_cap(std::optional<std::int64_t> cap) { replay_cap_ = cap; }
  std::optional<std::int64_t> replay_cap() const { return replay_cap_; }

  // Set by every stored change of the signed own-device list; the own-device upkeep takes
  // it to release held copies for devices the change bound. The count of such changes
  // tells the group engine when to try the states that wait for a binding again.
  void mark_own_list_changed() {
    own_list_changed_ = true;
    ++own_list_changes_;
  }
  bool take_own_list_changed() { return std::exchange(own_list_changed_, false); }
  std::uint64_t own_list_changes() const { return own_list_changes_; }

  // The stored own-device list may be a merge that still has to be signed and sent: its
  // signing after the envelope's commit failed. Set at creation, so that one an earlier
  // run left unsigned goes out too; the own-device upkeep takes it.
  void mark_own_resign_due() { own_resign_due_ = true; }
  bool take_own_resign_due() { return std::exchange(own_resign_due_, false); }

  // Posts in the group stash may be deliverable now: a group changed, the own-device list
  // changed, or own posts still wait. Set at creation; the stash replay clears it.
  void mark_stash_replay_due() { stash_replay_due_ = true; }
  bool& stash_replay_due() { return stash_replay_due_; }

  // The peer-assisted restore's step should run on the next pass: set at creation, by a wake
  // and by whatever gives that step work (an ask queued, a user noted, a group returned).
  void mark_restore_due() { restore_due_ = true; }
  bool& restore_due() { return restore_due_; }

  // Keeps the poll short for call signals until `until`.
  void open_call_window(util::MonoTime until) { call_window_until_ = until; }

  // Device lists to check again, worked off in place by the device layer's step (users
  // queued while the step waits for the service stay queued).
  void queue_device_check(const std::string& user_id) { device_checks_.insert(user_id); }
  std::set<std::string>& device_checks() { return device_checks_; }
  // The device-list requests waiting for an answer, taken by whoever answers them.
  bool device_requests_waiting() const { return !device_waiters_.empty(); }
  std::vector<std::pair<std::string, DevicesReply>> take_device_requests();

  // The loop's own state, for reading; only the engine's code changes it.
  const EngineLoop& loop() const { return *this; }
  // For tests: the loop's state, to arrange a case as the loop would have left it.
  EngineLoop& loop_for_tests() { return *this; }

  // Runs the jobs deferred during request waits.
  void run_deferred_jobs();

 private:
  Engine(std::shared_ptr<Shared> shared, std::shared_ptr<SessionHolders> holders,
         std::shared_ptr<media::MediaState> media, CommandReceiver commands,
         account::DeviceCrypto crypto, EngineParts parts);

  std::expected<bool, EngineError> serve();  // true: stop
  std::expected<bool, EngineError> pass();   // true: stop
  std::expected<void, EngineError> connect();
  // A dial of `url` with what the path memory knows of it on `network`.
  DialRequest dial_request(const std::string& url, const std::optional<std::string>& network);
  void end_attempt(const std::expected<bool, EngineError>& outcome, bool was_connected);
  // Recovery after an ended attempt; false when the loop ends.
  bool recover(const EngineError& error, bool was_connected, std::chrono::milliseconds& backoff);
  std::expected<void, EngineError> send_frame(v1::ClientFrame frame);
  std::expected<void, EngineError> store_last_seq(std::uint64_t seq);
  std::expected<void, EngineError> reload_now();
  util::MonoTime mono() const { return shared_->clock().monotonic(); }
  util::BootTime boot() const { return shared_->clock().boot(); }
  // A whole number of milliseconds drawn uniformly from [lo, hi).
  std::chrono::milliseconds draw(std::chrono::milliseconds lo, std::chrono::milliseconds hi);
  void answer_waiters_offline();
  // Makes the live link's waker the one every command runs, and runs it once: a command
  // queued while the notice still pointed elsewhere (no link, or one being let go) must end
  // the next wait on this link, since nothing else would.
  void install_waker();
  // The own-device commands (own_commands.cpp).
  std::expected<void, EngineError> own_devices_change(commands::OwnDevicesChange& c);
  std::expected<void, EngineError> own_device_decide(commands::OwnDeviceDecide& c);
  void note_failure(const EngineError& error);
  // The three parts of `path_probe_step` (path_probe.cpp).
  std::expected<void, EngineError> receive_preopen(util::MonoTime now,
                                                   const std::optional<std::string>& network);
  void evaluate_probe(util::MonoTime now, const std::optional<std::string>& network);
  void start_probe_pass(util::MonoTime now, const std::optional<std::string>& network);

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<SessionHolders> holders_;
  std::shared_ptr<media::MediaState> media_;
  CommandReceiver commands_;
  std::unique_ptr<account::DeviceCrypto> crypto_;
  std::unique_ptr<Link> link_;
  // Frames that had arrived when the envelopes before them were read, oldest first; every
  // read takes the first of them, so frames are handled in the order they came.
  std::vector<std::unique_ptr<v1::ServerFrame>> ahead_;
  std::uint64_t next_request_id_ = 1;
  EngineParts parts_;
  bool switched_ = false;
  std::uint64_t last_seq_ = 0;
  std::int64_t newest_server_time_ms_ = 0;
  bool outbox_due_ = true;
  bool own_list_changed_ = false;
  std::uint64_t own_list_changes_ = 0;
  bool own_resign_due_ = true;
  bool stash_replay_due_ = true;
  bool restore_due_ = true;
  std::optional<std::int64_t> replay_cap_;
  std::optional<util::MonoTime> outbox_backoff_until_, outbox_retry_at_;
  std::optional<util::MonoTime> call_window_until_;
  std::vector<std::pair<std::string, DevicesReply>> device_waiters_;
  std::set<std::string> device_checks_;
};

}  // namespace orlind::messenger
