#pragma once
// The network state of one messenger, or of a caller that reaches the service
// without one (registration, linking, the call interface's probes), which
// makes its own: the paths adoption pinned, what the strategy learnt about
// plain names, the DNS-over-HTTPS answers, the attempt limiter, the pushed
// nodes (their hints, identifiers and pinned addresses), the TLS client
// context, the base URL that last answered, and the background threads of
// dialling (race attempts still being cut, name lookups past their limit,
// return checks, pre-opens, route checks). Two messengers in one process
// never share any of it; only the server directory is the caller's, handed
// to the states it makes. Safe from any thread; stop() (or the end of the
// state) stops and joins the threads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "net/dial/chosen.h"
#include "net/dial/pins.h"
#include "net/doh/doh_resolve.h"
#include "net/endpoints/last_good.h"
#include "net/routes/registry.h"
#include "net/strategy/hints.h"
#include "net/strategy/limiter.h"
#include "net/strategy/state.h"
#include "util/crew.h"

namespace orlind::net {

namespace tls {
class ContextCache;
}

// What the signed server list says: the hints of its entries and the revoked
// route certificates. Kept by the caller that fetches the list.
struct ServerDirectory {
  strategy::HintList hints;
  routes::RevokedIds revoked;
};

class DialState {
 public:
  // Over the caller's server directory, or a directory of its own when null.
  explicit DialState(std::shared_ptr<ServerDirectory> servers = nullptr);
  DialState(const DialState&) = delete;
  DialState& operator=(const DialState&) = delete;
  ~DialState();

  dial::ChosenPaths& chosen() { return *chosen_; }
  // The same table for an HTTP agent's configuration.
  std::shared_ptr<const dial::ChosenPaths> chosen_paths() const { return chosen_; }
  strategy::NameOk& name_ok() { return name_ok_; }
  strategy::DohCache& doh_cache() { return doh_cache_; }
  // The limiter of dials towards "https://" URLs.
  const std::shared_ptr<strategy::Limiter>& limiter() const { return limiter_; }

  // Raised by one at every adoption of a connection; a return check ends
  // when it changes.
  std::uint64_t generation() const { return generation_.load(); }
  std::uint64_t next_generation() { return ++generation_; }

  ServerDirectory& servers() const { return *servers_; }
  const std::shared_ptr<ServerDirectory>& shared_servers() const { return servers_; }
  // The pushed nodes' entries, consulted before the server list's.
  strategy::HintList& route_hints() { return route_hints_; }
  const strategy::HintList& route_hints() const { return route_hints_; }
  routes::Registry& registry() { return registry_; }
  const routes::Registry& registry() const { return registry_; }
  dial::Pins& pins() { return pins_; }
  const dial::Pins& pins() const { return pins_; }
  tls::ContextCache& tls() { return *tls_; }
  endpoints::LastGood& last_good() { return last_good_; }
  // The hint for a URL: a pushed node first, then the server list.
  std::optional<strategy::Hint> hint_for(std::string_view url) const;

  util::Crew& background() { return background_; }
  // Stops and joins the background threads; new ones are refused after.
  void stop() { background_.stop_and_join(); }

 private:
  std::shared_ptr<dial::ChosenPaths> chosen_ = std::make_shared<dial::ChosenPaths>();
  strategy::NameOk name_ok_;
  strategy::DohCache doh_cache_;
  std::shared_ptr<strategy::Limiter> limiter_ = std::make_shared<strategy::Limiter>();
  std::atomic<std::uint64_t> generation_{0};
  std::shared_ptr<ServerDirectory> servers_;
  strategy::HintList route_hints_;
  routes::Registry registry_;
  dial::Pins pins_;
  std::unique_ptr<tls::ContextCache> tls_;
  endpoints::LastGood last_good_;
  // Last: its threads use the rest, so they are joined first.
  util::Crew background_;
};

}  // namespace orlind::net
