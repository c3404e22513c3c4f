#pragma once
// The state one open messenger shares between its engine thread, the callers
// of the core API and the workers. Each locked part has its own mutex; an
// accessor hands back a guard held for one operation. What only a few modules
// touch (tokens, the probe, typing, routes, the network) is not here but in the
// holders those modules are given (holders.h); nor does the record reach the
// handle's runtimes: whoever wakes the transfer or expiry threads, reads the link
// class, puts a policy in force or tells the history listeners is given the one
// it uses (media_state.h, expiry_state.h, history/listeners.h).
//
// Lock order: listeners before the event ring; the endpoint set before the
// store. Events are never delivered under the store lock: one emitted by the
// lock's holder waits until the lock is released (and, inside a transaction,
// for its commit). Listeners run under no lock of this record, so a listener
// may call back into the messenger.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/secret_bytes.h"
#include "messenger/base/config.h"
#include "messenger/base/event.h"
#include "messenger/base/expiry_clock.h"
#include "messenger/base/timings.h"
#include "net/dial_state.h"
#include "net/endpoints/endpoints.h"
#include "store/shared_store.h"
#include "util/clock.h"
#include "util/crew.h"
#include "util/diag_log.h"

namespace orlind::messenger {

class Shared;
class TransferProgress;

// A locked part of the shared state.
template <class T>
class Guarded {
 public:
  Guarded(std::mutex& m, T& value) : lock_(m), value_(&value) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  std::unique_lock<std::mutex> lock_;
  T* value_;
};

// The call signals of the last minute, replayed to each new listener (at most kMax, the oldest
// dropped first). The event sink calls it under its listener lock, so a signal is kept and a
// replay is made in the order listeners see them.
class CallSignalRing {
 public:
  static constexpr std::size_t kMax = 256;
  void keep(util::MonoTime now, const Event& event);
  void replay(util::MonoTime now, const Listener& listener);
  std::size_t size();

 private:
  void prune(util::MonoTime now);

  std::mutex mutex_;
  std::deque<std::pair<util::MonoTime, Event>> ring_;
};

class Shared {
 public:
  // `clock` must outlive the record; the system clock when null. The dialling state reads
  // the server list's hints and revocations from `servers`, the caller's (a directory of
  // its own when null).
  Shared(MessengerConfig config, store::Store store, Timings timings = {},
         const util::Clock* clock = nullptr, bool bot = false,
         std::shared_ptr<net::ServerDirectory> servers = nullptr);
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  const Timings& timings() const { return timings_; }
  const MessengerConfig& config() const { return config_; }
  const util::Clock& clock() const { return *clock_; }
  bool bot() const { return bot_; }
  // The server-corrected time: never less than a time it gave before.
  std::int64_t now_ms() const;

  store::SharedStore::Guard db() { return store_.lock(); }
  // This account's diagnostic log (util/diag_log.h): opened in the data folder when the
  // messenger opens, closed (writing nothing) in records made without one.
  util::DiagLog& diag() { return diag_; }
  // This messenger's dialling state (its pushed nodes, pins, TLS context and the rest of
  // what the network layer keeps); close stops its background threads.
  net::DialState& dial_state() { return dial_state_; }
  Guarded<net::Endpoints> endpoints() { return {endpoints_mutex_, endpoints_}; }
  // The URL of the endpoint currently selected.
  std::string server_url();

  // The media folder, fixed when the record is made (folders.h), the one the handle's media
  // state is made with.
  const std::filesystem::path& media_root() const { return media_root_; }
  // What the transfer workers are doing now, for the message view. An open messenger lends
  // its own (base/transfer_progress.h) before the record is shared with other threads; a
  // record used without one keeps the one it was made with.
  TransferProgress& transfer_progress() { return *transfer_progress_; }
  void lend_transfer_progress(std::shared_ptr<TransferProgress> progress) {
    transfer_progress_ = std::move(progress);
  }
  // The server-corrected clock (what `now_ms` reads).
  expiry::Clock& server_clock() { return *server_clock_; }

  // Publishes the event to every listener (and the call-signal ring); from the
  // holder of the store lock once the lock is released, and only after a commit.
  void emit(Event event);
  // Registers a listener after replaying the call signals of the last minute to it.
  void listen(Listener listener);
  // The ring's current length, for checks.
  std::size_t ring_size();

  std::atomic<bool> connected{false};
  std::atomic<bool> logged_out{false};
  // Puts the signed own-device list in force for copies of outgoing messages. While it is
  // off the list restricts none of the account's own devices: each gets the real content.
  std::atomic<bool> own_devices_gate{false};
  // Raised by the engine on every connect; the transfer workers read it.
  std::atomic<std::uint64_t> connections{0};
  // Raised by close to end the workers.
  std::atomic<bool> stop{false};

  // Latches `logged_out` and emits loggedOut when this caller set it first.
  void log_out();

  // The short invite-card requests (groups/invites.h); close stops and joins them.
  util::Crew& invite_crew() { return invite_crew_; }

  static constexpr std::size_t kRingMax = CallSignalRing::kMax;

 private:
  void deliver(const Event& event);

  std::shared_ptr<TransferProgress> transfer_progress_;

  Timings timings_;
  MessengerConfig config_;
  const std::filesystem::path media_root_;
  const util::Clock* clock_;
  bool bot_;
  store::SharedStore store_;
  // Declared before the owners of threads below, so it outlives every writer.
  util::DiagLog diag_;

  std::mutex endpoints_mutex_;
  net::Endpoints endpoints_;
  std::unique_ptr<expiry::Clock> server_clock_;

  std::mutex listeners_mutex_;
  // The sign-out went out to the listeners of its time (guarded by
  // listeners_mutex_); a later listener hears of it when it starts listening.
  bool logged_out_delivered_ = false;
  std::vector<std::shared_ptr<const Listener>> listeners_;
  CallSignalRing ring_;
  // Last: its background threads may use the rest, and go first.
  net::DialState dial_state_;
  // Last, so its threads are joined while everything they reach still exists.
  util::Crew invite_crew_;
};

}  // namespace orlind::messenger
