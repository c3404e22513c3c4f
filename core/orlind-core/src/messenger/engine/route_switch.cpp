// Moving the engine onto a pushed node: two timers armed at random moments,
// a background check of the first live node, a pre-open to it, or the end of
// the live connection so that the next connect dials the current entry.
#include <algorithm>

#include "messenger/base/netpaths.h"
#include "messenger/engine/engine.h"
#include "net/routes/registry.h"
#include "net/strategy/clean.h"
#include "net/strategy/hints.h"

namespace orlind::messenger {

using std::chrono::milliseconds;

milliseconds Engine::draw(milliseconds lo, milliseconds hi) {
  if (hi <= lo) hi = lo + milliseconds(1);
  const auto span = static_cast<std::uint64_t>((hi - lo).count());
  return lo + milliseconds(parts_.jitter(span - 1));
}

void Engine::plan_route_switch() {
  std::optional<std::string> first;
  std::string current;
  bool listed = false;
  {
    auto endpoints = shared_->endpoints();
    if (!endpoints->live().empty()) first = endpoints->live().front();
    current = endpoints->current();
    const auto in = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), current) != list.end();
    };
    listed = in(endpoints->live()) || in(endpoints->stale());
  }
  if (!current_url) {
    if (!first) return;
    // Offline: the next connect dials the first live node.
    const std::string cleaned = net::strategy::clean(*first);
    auto endpoints = shared_->endpoints();
    const auto& urls = endpoints->urls();
    auto it = std::find(urls.begin(), urls.end(), cleaned);
    if (it != urls.end()) endpoints->select(static_cast<std::size_t>(it - urls.begin()));
    return;
  }
  const auto& t = shared_->timings();
  const auto now = mono();
  const bool pushed = shared_->dial_state().registry().pushed_id(*current_url).has_value();
  if (*current_url == current) {
    if (pushed && listed) {
      route_check_at.reset();
      route_move_at.reset();
      return;
    }
  } else if (!route_move_at) {
    route_move_at = now + draw(milliseconds(0), t.route_move_max);
  }
  if (!pushed && first && !route_check_at && !route_check)
    route_check_at = now + draw(t.route_check_min, t.route_check_max);
}

std::expected<void, EngineError> Engine::route_switch_step() {
  const auto& t = shared_->timings();
  const auto now = mono();
  const bool too_soon =
      last_switch_at && (*last_switch_at > now ? milliseconds(0) : now - *last_switch_at) <
                            t.switch_spacing;
  auto first_live = [&]() -> std::optional<std::string> {
    auto endpoints = shared_->endpoints();
    if (endpoints->live().empty()) return std::nullopt;
    return endpoints->live().front();
  };
  if (!route_check) {
    if (route_move_at && !too_soon && now >= *route_move_at) {
      route_move_at.reset();
      last_switch_at = now;
      return std::unexpected(EngineError::of(EngineErrorKind::pushed_node));
    }
    if (route_check_at && !too_soon && now >= *route_check_at) {
      route_check_at.reset();
      auto url = first_live();
      if (!url) return {};
      auto base = net::strategy::base_path(*url, shared_->dial_state().hint_for(*url));
      if (!base) return {};
      auto [tx, rx] = util::channel<bool>();
      auto& dial_state = shared_->dial_state();
      std::function<bool(const net::PathSpec&, milliseconds)> dial = parts_.dial_check;
      if (!dial)
        dial = [limiter = dial_state.limiter()](const net::PathSpec& p, milliseconds timeout) {
          return net::strategy::dial_check(p, timeout, *limiter);
        };
      // No thread: the check simply does not happen.
      if (!dial_state.background().spawn(
              "orlind-route-check", [dial, path = base->path, timeout = t.connect_timeout,
                                     tx = std::move(tx)](std::stop_token) mutable {
                tx.send(dial(path, timeout));
              }))
        return {};
      route_check.emplace(std::move(rx));
    }
    return {};
  }
  auto answer = route_check->try_recv();
  if (!answer && answer.error() == util::RecvError::empty) return {};
  route_check.reset();
  if (answer && *answer) {
    auto url = first_live();
    if (!url) return {};
    bool found = false;
    {
      auto endpoints = shared_->endpoints();
      const auto& urls = endpoints->urls();
      found = std::find(urls.begin(), urls.end(), *url) != urls.end();
    }
    if (!found) return {};
    last_switch_at = now;
    start_preopen(*url, holders_->network.id());
    return {};
  }
  // The node did not answer from this network: remember it as blocked here.
  const auto network = holders_->network.id();
  auto endpoints = shared_->endpoints();
  if (endpoints->live().empty()) return {};
  const std::string link = shared_->dial_state().registry().public_name(endpoints->live().front());
  auto db = shared_->db();
  (void)netpaths::blocked(*db, network, link, net::FailureKind::tcp_timeout,
                               shared_->now_ms());
  return {};
}

}  // namespace orlind::messenger
