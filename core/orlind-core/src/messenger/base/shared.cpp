/*
 * Builds the record one open messenger shares and carries events from whoever raises them to the
 * listeners. An event raised under the store lock waits for its release; others go straight to the
 * same delivery step. That step and the registration of a listener take the same mutex, so a call
 * signal reaches a new listener either by replay or live, not both.
 */
#include "messenger/base/shared.h"

#include "messenger/base/folders.h"
#include "messenger/base/transfer_progress.h"
#include "net/endpoints/endpoints.h"

namespace orlind::messenger {

namespace {

net::Endpoints endpoints_of(const MessengerConfig& config, const Timings& timings) {
  return net::Endpoints(config.server_url, config.fallback_urls,
                        std::chrono::duration_cast<std::chrono::seconds>(timings.preferred_retry));
}

}  // namespace

// Members are initialised in the header's declaration order: config_ before media_root_ and
// endpoints_, clock_ before server_clock_. Later ones must read config_, since the argument has
// been moved from.
Shared::Shared(MessengerConfig config, store::Store store, Timings timings,
               const util::Clock* clock, bool bot, std::shared_ptr<net::ServerDirectory> servers)
    : transfer_progress_(std::make_shared<TransferProgress>()),
      timings_(timings),
      config_(std::move(config)),
      media_root_(media_path(config_)),
      clock_(clock ? clock : &util::system_clock()),
      bot_(bot),
      store_(std::move(store)),
      endpoints_(endpoints_of(config_, timings_)),
      server_clock_(std::make_unique<expiry::Clock>(*clock_)),
      dial_state_(std::move(servers)) {}

std::int64_t Shared::now_ms() const { return server_clock_->now_ms(); }

std::string Shared::server_url() { return endpoints()->current(); }

void CallSignalRing::prune(util::MonoTime now) {
  // Entries dated after now stay; only whole seconds of age count.
  std::deque<std::pair<util::MonoTime, Event>> kept;
  // An entry 59.9 seconds old counts as 59 and stays; at 60 it goes.
  for (auto& entry : ring_) {
    if (entry.first <= now &&
        std::chrono::duration_cast<std::chrono::seconds>(now - entry.first).count() >= 60)
      continue;
    kept.push_back(std::move(entry));
  }
  ring_.swap(kept);
}

void CallSignalRing::keep(util::MonoTime now, const Event& event) {
  std::lock_guard lock(mutex_);
  prune(now);
  // Pruning comes first, so a signal is pushed out early only when 256 recent ones remain.
  if (ring_.size() >= kMax) ring_.pop_front();
  ring_.emplace_back(now, event);
}

void CallSignalRing::replay(util::MonoTime now, const Listener& listener) {
  std::lock_guard lock(mutex_);
  prune(now);
  for (const auto& entry : ring_) listener(entry.second);
}

std::size_t CallSignalRing::size() {
  std::lock_guard lock(mutex_);
  return ring_.size();
}

void Shared::emit(Event event) {
  if (store_.held_here()) {
    // The closure owns the event, because emit has returned by the time it runs.
    store_.after_unlock([this, event = std::move(event)] { deliver(event); });
    return;
  }
  deliver(event);
}

void Shared::deliver(const Event& event) {
  std::vector<std::shared_ptr<const Listener>> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    if (is_call_signal(event)) ring_.keep(clock_->monotonic(), event);
    if (std::holds_alternative<events::LoggedOut>(event)) logged_out_delivered_ = true;
    // The copied pointers keep these listeners alive after the mutex is released, even if the
    // vector grows meanwhile.
    listeners = listeners_;
  }
  for (const auto& listener : listeners) (*listener)(event);
}

void Shared::listen(Listener listener) {
  std::lock_guard listeners(listeners_mutex_);
  ring_.replay(clock_->monotonic(), listener);
  // A listener that starts after the sign-out went out still hears of it once
  // (the app subscribes right after opening, when a refused token may already
  // have signed the messenger out).
  if (logged_out_delivered_) listener(events::LoggedOut{});
  listeners_.push_back(std::make_shared<const Listener>(std::move(listener)));
}

std::size_t Shared::ring_size() {
  return ring_.size();
}

void Shared::log_out() {
  // exchange returns the old value, so of two racing callers only one emits.
  if (!logged_out.exchange(true)) emit(events::LoggedOut{});
}

}  // namespace orlind::messenger
