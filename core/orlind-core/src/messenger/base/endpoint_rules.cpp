/*
 * Decides which endpoint is current by changing the shared Endpoints state. Going back to the
 * first entry stores the one just left as the pending switch, so a failure there makes rotate
 * return to it, while a connection clears it. The set must not be empty, as rotate takes a modulo
 * by its size.
 */
#include "messenger/base/endpoint_rules.h"

namespace orlind::messenger::endpoint_rules {

bool rotate(net::Endpoints& set, util::MonoTime now) {
  const std::size_t before = set.current_index();
  bool switched = false;
  if (set.pending_switch && *set.pending_switch < set.urls().size()) {
    set.set_current(*set.pending_switch);
    set.pending_switch.reset();
    set.preferred_retry_at = now + set.retry_delay();
    switched = true;
  } else {
    set.pending_switch.reset();
    set.set_current((before + 1) % set.urls().size());
    set.last_drop.reset();
    ++set.attempts;
    // With three URLs, failures without a pending switch give true, true, false; the third resets
    // the count for a new turn. A single URL gives false each time.
    if (set.attempts >= set.urls().size()) {
      set.attempts = 0;
      switched = false;
    } else {
      switched = true;
    }
  }
  if (set.current_index() != before) ++set.switches;
  return switched;
}

bool repeated_loss(net::Endpoints& set, util::MonoTime now, std::chrono::milliseconds window) {
  // With a window of 10 s, losses at 0, 4 and 6 s give false, true, false, as the second clears
  // the memory. A gap of exactly the window does not count.
  if (set.last_drop && now >= *set.last_drop && now - *set.last_drop < window) {
    set.last_drop.reset();
    return true;
  }
  set.last_drop = now;
  return false;
}

std::optional<std::string> preferred_due(const net::Endpoints& set, util::MonoTime now) {
  if (set.current_index() == 0 || !set.preferred_retry_at || now < *set.preferred_retry_at)
    return std::nullopt;
  return set.urls().front();
}

void back_to_preferred(net::Endpoints& set) {
  if (set.current_index() == 0) return;
  // Must be noted before the current index becomes 0.
  set.pending_switch = set.current_index();
  set.set_current(0);
  set.preferred_retry_at.reset();
}

void established(net::Endpoints& set, std::string_view link, util::MonoTime now) {
  ++set.stats.addr(link).established;
  set.attempts = 0;
  set.pending_switch.reset();
  if (set.current_index() == 0)
    set.preferred_retry_at.reset();
  else
    set.preferred_retry_at = now + set.retry_delay();
}

void count_failure(net::Endpoints& set, std::string_view link, net::FailureKind kind) {
  // Kinds without a bucket leave the statistics alone.
  if (kind == net::FailureKind::bad_address || kind == net::FailureKind::paused) return;
  if (set.stats.addr(link).count(kind) && kind == net::FailureKind::freeze16k) ++set.freezes;
}

}  // namespace orlind::messenger::endpoint_rules
