// Pushed routes: receipt of a blob (from frames or the release
// manifest) and application of the accepted nodes to the endpoint set and the dialling
// state's tables. Lock order: the route runtime, then the store; the dialling tables and
// the endpoint set only after both are released.
#include <algorithm>

#include "messenger/base/holders.h"
#include "net/path_spec.h"
#include "net/routes/node_entry.h"
#include "net/strategy/clean.h"
#include "net/strategy/hints.h"
#include "util/encoding.h"

namespace orlind::messenger {

namespace routes {

// Keeps the raw bytes beside the expiry, because make_node parses them again once the record is
// accepted.
net::routes::NodeVerdict read_node(net::routes::ByteView data) {
  auto parsed = net::routes::parse_node(data);
  if (std::holds_alternative<net::routes::SkippedEntry>(parsed)) return net::routes::SkippedNode{};
  if (std::holds_alternative<net::routes::MalformedEntry>(parsed))
    return net::routes::MalformedNode{};
  const auto& node = std::get<net::routes::PushedNode>(parsed);
  return net::routes::NodeEntry{{data.begin(), data.end()}, node.expires};
}

std::optional<StoredNode> make_node(const net::routes::NodeEntry& entry) {
  auto parsed = net::routes::parse_node(entry.data);
  auto* node = std::get_if<net::routes::PushedNode>(&parsed);
  if (!node) return std::nullopt;
  StoredNode out;
  out.handle = net::routes::hex(node->handle);
  out.entry = std::move(node->entry);
  out.expires = node->expires;
  return out;
}

// Gives exactly one entry per node, in the same order; apply pairs the two lists by index.
std::vector<net::endpoints::ServerEntry> entries(const std::vector<StoredNode>& nodes) {
  constexpr std::string_view kSocket = "/v1/ws";
  std::vector<net::endpoints::ServerEntry> out;
  out.reserve(nodes.size());
  for (const auto& n : nodes) {
    auto e = n.entry;
    // A socket path with a prefix moves that prefix into the URL: "/abc/v1/ws" appends "/abc". A
    // bare "/v1/ws" has nothing in front and leaves the URL as it is.
    if (e.ws_path && e.ws_path->starts_with('/') && e.ws_path->ends_with(kSocket) &&
        e.ws_path->size() > kSocket.size())
      e.url += e.ws_path->substr(0, e.ws_path->size() - kSocket.size());
    out.push_back(std::move(e));
  }
  return out;
}

// Twelve hex digits make the six bytes. Runtime::note compares handles in this form rather than as
// text.
std::optional<std::array<std::uint8_t, 6>> handle_bytes(std::string_view handle) {
  if (handle.size() != 12) return std::nullopt;
  auto bytes = util::from_hex(handle);
  if (!bytes || bytes->size() != 6) return std::nullopt;
  std::array<std::uint8_t, 6> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace routes

namespace {

// The server-corrected time in whole seconds (rounded down) and whether the clock is trusted.
std::pair<std::int64_t, bool> route_now(Shared& shared) {
  auto& clock = shared.server_clock();
  const std::int64_t ms = clock.now_ms();
  // Integer division rounds toward zero, so negative times need the other branch: -1500 ms gives
  // -(2499 / 1000) = -2, where plain division would give -1.
  const std::int64_t s = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  return {s, clock.trusted()};
}

}  // namespace

// Returns 0 once the record is applied, 2 when no runtime is loaded, and otherwise the number of
// the receipt.
std::uint8_t RouteState::receive(Shared& shared, std::span<const std::uint8_t> blob) {
  const auto [now_s, trusted] = route_now(shared);
  routes::Receipt result = routes::Receipt::not_applied;
  {
    // This block must end before apply runs, because apply takes the runtime again.
    auto rt = runtime();
    if (!rt->has_value()) return 2;
    auto db = shared.db();
    result = (*rt)->receive(*db, blob, now_s, trusted, routes::read_node, routes::make_node,
                            shared.dial_state().servers().revoked.get());
    // Published while the runtime is still held, so the number belongs to the record just stored.
    if (result == routes::Receipt::applied) set_seq((*rt)->state().seq);
  }
  if (result != routes::Receipt::applied) return static_cast<std::uint8_t>(result);
  apply(shared);
  return 0;
}

void RouteState::apply(Shared& shared) {
  // In seconds, 30 days. Runtime::prune uses the same span, so the two must change together.
  constexpr std::int64_t kStaleS = 2'592'000;
  const auto now_s = route_now(shared).first;
  std::vector<routes::StoredNode> live, stale;
  {
    auto rt = runtime();
    if (!rt->has_value()) return;
    {
      // The store is released right after pruning; copying the nodes needs only the runtime.
      auto db = shared.db();
      (*rt)->prune(*db, now_s);
    }
    for (const auto& n : (*rt)->state().nodes) {
      // A node that expires exactly now is already stale. Stale nodes are kept apart from the live
      // ones but still reach the dialling tables.
      if (n.expires > now_s)
        live.push_back(n);
      else if (n.expires > now_s - kStaleS)
        stale.push_back(n);
    }
  }
  const bool any = !live.empty() || !stale.empty();
  // Remembers whether the tables were filled last time. When the last node disappears they are
  // written once more, to empty them; after that, empty runs leave them alone.
  const bool before = applied_.exchange(any);
  const auto live_entries = routes::entries(live);
  const auto stale_entries = routes::entries(stale);
  if (any || before) {
    // Both joined lists put live before stale, so nodes[i] and all[i] describe the same node when
    // the identifiers are built.
    std::vector<routes::StoredNode> nodes = live;
    nodes.insert(nodes.end(), stale.begin(), stale.end());
    std::vector<net::endpoints::ServerEntry> all = live_entries;
    all.insert(all.end(), stale_entries.begin(), stale_entries.end());
    std::vector<net::PathSpec> pins;
    for (const auto& e : all) {
      auto base = net::strategy::base_path(e.url, net::strategy::Hint{e, true});
      // Only entries whose path holds an address can be pinned.
      if (base && base->path.addr) pins.push_back(base->path);
    }
    auto& dial = shared.dial_state();
    dial.pins().set(std::move(pins));
    dial.route_hints().set(all);
    std::vector<std::pair<std::string, std::string>> ids;
    for (std::size_t i = 0; i < nodes.size(); ++i)
      ids.emplace_back("rt:" + nodes[i].handle, all[i].url);
    // The "rt:" prefix with the handle is the form in which Runtime::note recognises a pushed
    // node.
    dial.registry().set(std::move(ids));
  }
  const auto urls = [](const std::vector<net::endpoints::ServerEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(net::strategy::clean(e.url));
    return out;
  };
  auto live_urls = urls(live_entries);
  auto stale_urls = urls(stale_entries);
  auto set = shared.endpoints();
  // Unchanged lists are not set again, though the dialling tables above were already refreshed.
  if (set->live() == live_urls && set->stale() == stale_urls) return;
  set->set_pushed(std::move(live_urls), std::move(stale_urls));
}

}  // namespace orlind::messenger
