#pragma once
// The dialling state of one messenger: the paths adoption pinned, what the
// strategy learnt about plain names, the DNS-over-HTTPS answers, the attempt
// limiter, and the background threads of dialling (race attempts still being
// cut, name lookups past their limit, return checks, pre-opens, route
// checks). Two messengers in one process never share any of it. Safe from
// any thread; stop() (or the end of the state) stops and joins the threads.
#include <atomic>
#include <cstdint>
#include <memory>

#include "net/dial/chosen.h"
#include "net/doh/doh_resolve.h"
#include "net/strategy/limiter.h"
#include "net/strategy/state.h"
#include "util/crew.h"

namespace orlind::net {

class DialState {
 public:
  DialState() = default;
  DialState(const DialState&) = delete;
  DialState& operator=(const DialState&) = delete;
  ~DialState() { stop(); }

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

  util::Crew& background() { return background_; }
  // Stops and joins the background threads; new ones are refused after.
  void stop() { background_.stop_and_join(); }

 private:
  std::shared_ptr<dial::ChosenPaths> chosen_ = std::make_shared<dial::ChosenPaths>();
  strategy::NameOk name_ok_;
  strategy::DohCache doh_cache_;
  std::shared_ptr<strategy::Limiter> limiter_ = std::make_shared<strategy::Limiter>();
  std::atomic<std::uint64_t> generation_{0};
  // Last: its threads use the rest, so they are joined first.
  util::Crew background_;
};

}  // namespace orlind::net
