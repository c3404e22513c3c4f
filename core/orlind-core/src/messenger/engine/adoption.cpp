// A new connection becoming the live one, pre-opening a second one, and what
// the engine knows of paths.
#include <algorithm>

#include "messenger/base/endpoint_rules.h"
#include "messenger/base/netpaths.h"
#include "messenger/engine/engine.h"
#include "net/dial/chosen.h"
#include "net/routes/registry.h"
#include "net/strategy/clean.h"
#include "net/strategy/hints.h"
#include "net/strategy/state.h"
#include "util/expected.h"

namespace orlind::messenger {

PathMemory Engine::path_memory_with_verdict(const std::optional<std::string>& network,
                                            const std::string& url) {
  if (!network) return {};
  const std::string link = shared_->dial_state().registry().public_name(url);
  std::optional<store::NetPath> record;
  {
    auto db = shared_->db();
    auto stored = db->net_path(*network);
    if (!stored || !*stored) return {};
    record = **stored;
  }
  const auto now_ms = shared_->now_ms();
  // The plain name's last success is kept on the monotonic clock; the record on the wall clock.
  std::optional<std::int64_t> name_ok_ms;
  if (auto at = shared_->dial_state().name_ok().last(network, net::strategy::clean(link))) {
    const auto now = mono();
    name_ok_ms = *at >= now ? now_ms
                            : now_ms - std::chrono::duration_cast<std::chrono::milliseconds>(
                                           now - *at).count();
  }
  const auto& t = shared_->timings();
  return path_memory(record, link, now_ms, name_ok_ms,
                     PathMemoryLimits{t.detection_life.count(), t.name_ok_life.count()});
}

std::expected<void, EngineError> Engine::adopt_connection(
    const std::string& url, const std::optional<std::string>& network, const Way& way,
    const net::PathSpec& worked, const net::PathSpec& base) {
  const auto now = mono();
  const auto& t = shared_->timings();
  {
    auto endpoints = shared_->endpoints();
    endpoint_rules::established(
        *endpoints, shared_->dial_state().registry().public_name(endpoints->current()), now);
  }
  current_way = way;
  std::optional<std::string> net = network;
  if (!net) {
    net = holders_->network.id();
    if (net) {
      network_id = net;
      current_path = std::make_pair(url, net);
    }
  }
  const std::string link = shared_->dial_state().registry().public_name(url);
  {
    const auto text = way_memory(way, shared_->dial_state().registry().pushed_id(url).has_value());
    auto db = shared_->db();
    ORLIND_TRY_MAP(EngineError, netpaths::worked_via(*db, net, link, text, shared_->now_ms()));
  }
  if (link.starts_with("rt:")) {
    // The node's own record learns it worked, so a later record listing it keeps that.
    auto rt = holders_->routes.runtime();
    if (*rt) {
      auto db = shared_->db();
      ORLIND_TRY_MAP(EngineError, (*rt)->note(*db, link, shared_->now_ms()));
    }
  }
  current_url = url;
  route_key_due = true;
  plan_route_switch();

  auto& dial_state = shared_->dial_state();
  const auto generation = dial_state.next_generation();
  if (way.plain()) {
    dial_state.chosen().clear(base.tls, base.host, base.port);
  } else {
    // Later dials to this host and port go the way that worked, until the
    // return check finds the plain name working again.
    dial_state.chosen().clear(worked.tls, worked.host, base.port);
    dial_state.chosen().pin(base.port, worked);
    const auto hint = shared_->dial_state().hint_for(url);
    const bool fixed = base.addr.has_value() ||
                       (net::strategy::is_ip_literal(base.host) && !way.port);
    if (!(hint && hint->pushed) && !fixed) {
      net::strategy::ReturnCheck check;
      check.state = &dial_state;
      check.generation = generation;
      check.cleaned_url = net::strategy::clean(url);
      check.base = base;
      check.network = net;
      check.first_delay = std::chrono::seconds(60);
      check.dial_timeout = t.connect_timeout;
      check.retry_period = std::chrono::seconds(1800);
      // A check that cannot start leaves the path pinned until the next adoption.
      if (parts_.return_check)
        (void)parts_.return_check(std::move(check));
      else
        (void)net::strategy::adopt(std::move(check));
    }
  }

  keys_due = true;
  outbox_due_ = true;
  outbox_backoff_until_.reset();
  push_token_due = holders_->tokens.push().has_value() || holders_->tokens.voip().has_value();

  // The next path probe comes sooner after a recent loss on this network.
  bool recent = false;
  if (const auto* table = path_scores.get(net)) {
    for (const auto& [addr, state] : table->addrs)
      for (auto at : state.losses)
        if (at > now || now - at < t.recent_loss) recent = true;
  }
  next_probe_at = now + (recent ? t.probe_loss_delay : t.probe_quiet_delay);
  probe_rx.reset();
  current_spec = worked;
  return {};
}

DialRequest Engine::dial_request(const std::string& url,
                                 const std::optional<std::string>& network) {
  DialRequest request;
  request.url = url;
  request.network = network;
  request.memory = path_memory_with_verdict(network, url);
  request.connect_timeout = shared_->timings().connect_timeout;
  request.poll = shared_->timings().poll;
  return request;
}

void Engine::start_preopen(const std::string& url, const std::optional<std::string>& network) {
  if (preopen) return;
  {
    auto endpoints = shared_->endpoints();
    const auto& urls = endpoints->urls();
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) return;
  }
  DialRequest request = dial_request(url, network);
  auto [tx, rx] = util::channel<Preopened>();
  // The thread works on copies and talks to the engine only through the channel;
  // a result nobody waits for any more is dropped, with its connection. The
  // dialling state owns the thread, so close joins it.
  const bool started = shared_->dial_state().background().spawn(
      "orlind-preopen",
      [dialer = parts_.dialer, request = std::move(request), tx = std::move(tx)](std::stop_token) mutable {
        tx.send(dialer->dial(request));
      });
  if (started) preopen.emplace(url, std::move(rx));
}

}  // namespace orlind::messenger
