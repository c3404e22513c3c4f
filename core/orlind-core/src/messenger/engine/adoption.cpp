// A new connection becoming the live one, and what the engine knows of paths.
#include "messenger/engine/engine.h"
#include "net/strategy/clean.h"

namespace orlind::messenger {

PathMemory Engine::path_memory_with_verdict(const std::optional<std::string>& network,
                                            const std::string& url) {
  if (!network) return {};
  std::optional<store::NetPath> record;
  {
    auto db = shared_->db();
    auto stored = db->net_path(*network);
    if (!stored || !*stored) return {};
    record = **stored;
  }
  const auto& t = shared_->timings();
  return path_memory(record, url, shared_->now_ms(),
                     name_ok_at(network, net::strategy::clean(url)),
                     PathMemoryLimits{t.detection_life.count(), t.name_ok_life.count()});
}

std::expected<void, EngineError> Engine::adopt_connection(
    const std::string& url, const std::optional<std::string>& network, const Way& way,
    const net::PathSpec& worked, const net::PathSpec& base) {
  (void)base;
  const auto now = mono();
  {
    auto endpoints = shared_->endpoints();
    endpoints->established(endpoints->current(), now);
  }
  current_way = way;
  std::optional<std::string> net = network;
  if (!net) {
    net = shared_->network_id();
    if (net) {
      network_id = net;
      current_path = std::make_pair(url, net);
    }
  }
  if (net) {
    const auto wall = shared_->now_ms();
    auto db = shared_->db();
    store::NetPath record;
    auto stored = db->net_path(*net);
    if (!stored) return std::unexpected(EngineError(stored.error()));
    if (*stored) record = **stored;
    record.network = *net;
    record.path = url;
    record.worked_at_ms = wall;
    record.route = way_memory(way, worked.pushed);
    if (auto r = db->set_net_path(record, wall); !r) return std::unexpected(EngineError(r.error()));
  }
  current_url = url;
  route_key_due = true;
  keys_due = true;
  outbox_due = true;
  outbox_backoff_until.reset();
  push_token_due = shared_->push_token().has_value() || shared_->voip_token().has_value();

  // The next path probe comes sooner after a recent loss on this network.
  const auto& t = shared_->timings();
  bool recent = false;
  for (const auto& [key, list] : losses) {
    if (key.first != net) continue;
    for (auto at : list)
      if (at > now || now - at < t.recent_loss) recent = true;
  }
  next_probe_at = now + (recent ? t.probe_loss_delay : t.probe_quiet_delay);
  current_spec = worked;
  return {};
}

}  // namespace orlind::messenger
