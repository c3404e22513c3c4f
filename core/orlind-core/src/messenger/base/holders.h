#pragma once
// The parts of a messenger's state that only a few modules read and write, each kept apart
// from the shared record with its own lock, so that what a module is given says what it
// touches. The handle owns one of each (SessionHolders) and hands each to the code that uses
// it: the engine takes them all, a feature on the caller's thread only its own.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "messenger/base/route_runtime.h"
#include "messenger/base/shared.h"
#include "messenger/base/turn_credentials.h"
#include "store/outbox_item.h"
#include "store/store.h"
#include "util/clock.h"

namespace orlind::messenger {

// The network this device is on, as the application reports it: its id (what the path memory
// keeps paths under) and its type (the interface's numbers: 1 Wi-Fi, 4 Ethernet). Neither is
// set after open until reported.
class NetworkIdentity {
 public:
  std::optional<std::string> id();
  void set_id(std::optional<std::string> id);
  // Sets the id and answers the one it replaced, under one lock.
  std::optional<std::string> exchange_id(std::optional<std::string> id);
  // Sets the type and answers the previous one.
  std::optional<std::uint8_t> exchange_type(std::uint8_t type);
  std::optional<std::uint8_t> type();

 private:
  std::mutex id_mutex_;
  std::optional<std::string> id_;
  std::mutex type_mutex_;
  std::optional<std::uint8_t> type_;
};

// The push and VoIP tokens the engine uploads, kept in the store's meta as well; read from
// there when the handle is made.
class PushTokens {
 public:
  void load(store::Store& store);
  std::optional<std::string> push();
  std::optional<std::string> voip();
  void set_push(std::optional<std::string> token);
  void set_voip(std::optional<std::string> token);

 private:
  std::mutex mutex_;
  std::optional<std::string> push_, voip_;
};

// The relay credentials the server last gave, for the calls.
class TurnCache {
 public:
  std::optional<TurnCredentials> get();
  void set(TurnCredentials credentials);

 private:
  std::mutex mutex_;
  std::optional<TurnCredentials> turn_;
};

// The server-probe state: the last pong and its round trip, and the probe ping still waiting
// for its pong.
struct ProbeState {
  std::optional<util::MonoTime> last_pong_at;
  std::uint32_t rtt_ms = 0;
  std::int64_t ping_sent_ms = 0;                    // wall clock of the probe ping
  std::optional<util::MonoTime> outstanding_since;  // a probe ping waits for its pong
  std::uint32_t connections = 0;
};

class ServerProbe {
 public:
  Guarded<ProbeState> state() { return {mutex_, state_}; }
  // A connection was greeted at `now` (`wall_ms` on the clock the pings carry): counts it,
  // forgets the last pong (it was measured on another connection) and restarts a waiting
  // probe; true when one waits.
  bool connected(util::MonoTime now, std::int64_t wall_ms);

 private:
  std::mutex mutex_;
  ProbeState state_;
};

// Who is typing: peers in direct chats (since when, and for how long they said) and members
// in groups.
class Typing {
 public:
  using In = std::map<std::string, std::pair<util::MonoTime, std::uint32_t>>;
  using Group = std::map<std::pair<std::string, std::string>, util::MonoTime>;
  Guarded<In> in() { return {in_mutex_, in_}; }
  Guarded<Group> group() { return {group_mutex_, group_}; }

 private:
  std::mutex in_mutex_;
  In in_;
  std::mutex group_mutex_;
  Group group_;
};

// The ephemeral items (read marks, typing) waiting for the engine's next flush; never stored.
class EphemeralQueue {
 public:
  Guarded<std::deque<store::OutboxItem>> items() { return {mutex_, items_}; }

 private:
  std::mutex mutex_;
  std::deque<store::OutboxItem> items_;
};

// The pushed-route state (base/pushed_routes.cpp): the runtime open loads, the sequence number
// sent in hellos and pings, and whether any pushed node is in force. Lock order: the route
// runtime, then the store; the record's endpoint set only after both are released.
class RouteState {
 public:
  std::uint64_t seq() const { return seq_.load(); }
  void set_seq(std::uint64_t seq) { seq_.store(seq); }
  // None until open loaded it.
  Guarded<std::optional<routes::Runtime>> runtime() { return {mutex_, runtime_}; }
  bool applied() const { return applied_.load(); }
  // Opens, checks and stores one blob: 0 applied, 1 already applied, 2 not applied.
  std::uint8_t receive(Shared& shared, std::span<const std::uint8_t> blob);
  // Puts the stored nodes in force in `shared`: endpoints, dialling hints, pins and node names.
  void apply(Shared& shared);

 private:
  std::atomic<std::uint64_t> seq_{0};
  std::mutex mutex_;
  std::optional<routes::Runtime> runtime_;
  std::atomic<bool> applied_{false};
};

// One of each, owned by the handle.
struct SessionHolders {
  NetworkIdentity network;
  PushTokens tokens;
  TurnCache turn;
  ServerProbe probe;
  Typing typing;
  EphemeralQueue ephemeral;
  RouteState routes;
  // Whether the service offers v2 groups now, as the engine's last round found.
  std::atomic<bool> groups_v2_available{false};
};

}  // namespace orlind::messenger
