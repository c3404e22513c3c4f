#include "net/strategy/hints.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "net/strategy/clean.h"

namespace orlind::net::strategy {
namespace {

struct Table {
  std::shared_mutex m;
  std::vector<endpoints::ServerEntry> entries;
};

Table& server_hints() {
  static Table t;
  return t;
}
Table& pushed_hints() {
  static Table t;
  return t;
}

void replace(Table& t, std::vector<endpoints::ServerEntry> entries) {
  for (auto& e : entries) e.url = clean(e.url);
  std::unique_lock lock(t.m);
  t.entries.swap(entries);
}

std::vector<endpoints::ServerEntry> copy(Table& t) {
  std::shared_lock lock(t.m);
  return t.entries;
}

std::optional<endpoints::ServerEntry> find(Table& t, const std::string& url) {
  std::shared_lock lock(t.m);
  for (const auto& e : t.entries) {
    if (e.url == url) return e;
  }
  return std::nullopt;
}

}  // namespace

void set_hints(std::vector<endpoints::ServerEntry> entries) { replace(server_hints(), std::move(entries)); }
std::vector<endpoints::ServerEntry> hints() { return copy(server_hints()); }

namespace route_hints {
void set(std::vector<endpoints::ServerEntry> entries) { replace(pushed_hints(), std::move(entries)); }
std::vector<endpoints::ServerEntry> get() { return copy(pushed_hints()); }
}  // namespace route_hints

std::optional<Hint> hint_for(std::string_view url) {
  const std::string c = clean(url);
  if (c.empty()) return std::nullopt;
  if (auto e = find(pushed_hints(), c)) return Hint{std::move(*e), true};
  if (auto e = find(server_hints(), c)) return Hint{std::move(*e), false};
  return std::nullopt;
}

std::expected<BasePath, std::string> base_path(std::string_view url, const std::optional<Hint>& hint) {
  auto spec = PathSpec::from_url(url);
  if (!spec) return std::unexpected(spec.error());
  BasePath base{std::move(*spec), false, {}, {}};
  if (!hint) return base;
  const auto& e = hint->entry;
  for (const auto& text : e.ips) {
    boost::system::error_code ec;
    std::string_view t = text;
    if (t.size() > 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
    auto a = boost::asio::ip::make_address(std::string(t), ec);
    if (ec) continue;  // one bad entry does not spoil the others
    if (std::find(base.ips.begin(), base.ips.end(), a) == base.ips.end()) base.ips.push_back(a);
  }
  PathSpec& p = base.path;
  if (e.host && !e.host->empty()) {
    p.host = *e.host;
    p.server_name = *e.host;
  }
  if (e.sni && !e.sni->empty()) p.server_name = *e.sni;
  if (e.ws_path && e.ws_path->starts_with('/')) p.ws_path = *e.ws_path;
  if (e.port && *e.port != 0) p.port = *e.port;
  for (auto port : e.ports) {
    if (port != 0 && std::find(base.ports.begin(), base.ports.end(), port) == base.ports.end()) {
      base.ports.push_back(port);
    }
  }
  if (hint->pushed) {
    if (base.ips.empty()) return std::unexpected(std::string("pushed node without an address"));
    p.addr = base.ips.front();
    p.pushed = true;
    base.pushed = true;
  }
  return base;
}

}  // namespace orlind::net::strategy
