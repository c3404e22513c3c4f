#include "net/strategy/hints.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "net/strategy/clean.h"
#include "util/expected.h"

namespace orlind::net::strategy {

void HintList::set(std::vector<endpoints::ServerEntry> entries) {
  for (auto& e : entries) e.url = clean(e.url);
  std::unique_lock lock(mutex_);
  entries_.swap(entries);
}

std::vector<endpoints::ServerEntry> HintList::get() const {
  std::shared_lock lock(mutex_);
  return entries_;
}

std::optional<endpoints::ServerEntry> HintList::find(const std::string& url) const {
  std::shared_lock lock(mutex_);
  for (const auto& e : entries_) {
    if (e.url == url) return e;
  }
  return std::nullopt;
}

std::optional<Hint> hint_for(const HintList& pushed, const HintList& servers,
                             std::string_view url) {
  const std::string c = clean(url);
  if (c.empty()) return std::nullopt;
  if (auto e = pushed.find(c)) return Hint{std::move(*e), true};
  if (auto e = servers.find(c)) return Hint{std::move(*e), false};
  return std::nullopt;
}

std::expected<BasePath, std::string> base_path(std::string_view url, const std::optional<Hint>& hint) {
  auto path_spec = PathSpec::from_url(url);
  ORLIND_TRY(path_spec);
  BasePath base{std::move(*path_spec), false, {}, {}};
  if (!hint) return base;
  const auto& e = hint->entry;
  for (const auto& text : e.ips) {
    std::string_view t = text;
    if (t.size() > 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
    auto a = IpAddress::parse(t);
    if (!a) continue;  // one bad entry does not spoil the others
    if (std::find(base.ips.begin(), base.ips.end(), *a) == base.ips.end()) base.ips.push_back(*a);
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
