#include "net/doh/doh_resolve.h"

#include <map>
#include <mutex>

#include "net/config.h"
#include "net/dial/http_agent.h"
#include "net/doh/dns_message.h"
#include "net/text.h"
#include "util/encoding.h"

namespace orlind::net::strategy {
namespace {

std::string cache_key(std::string_view host) {
  std::string k;
  for (char c : host) k += text::ascii_lower(c);
  if (k.ends_with('.')) k.pop_back();
  return k;
}

bool is_dns_message(const std::optional<std::string>& content_type) {
  if (!content_type) return false;
  std::string_view v = *content_type;
  v = v.substr(0, v.find(';'));
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  return text::ascii_iequals(v, "application/dns-message");
}

// One question at one resolver.
Resolved ask(const dial::HttpAgent& agent, const config::DohResolver& r, std::string_view host,
             std::uint16_t type) {
  const auto query = doh::build_query(host, type);
  dial::HttpRequest req;
  req.url = "https://" + r.name + "/dns-query?dns=" + util::to_base64url(query);
  req.headers.emplace_back("Accept", "application/dns-message");
  auto res = agent.send(req);
  if (!res) return std::unexpected("doh: " + res.error().message);
  if (res->status() != 200) return std::unexpected("doh: HTTP " + std::to_string(res->status()));
  if (!is_dns_message(res->header("content-type"))) {
    return std::unexpected(std::string("doh: not a dns answer"));
  }
  auto body = res->read_all(config::kDohMaxAnswerBytes);
  if (!body) return std::unexpected("doh: " + body.error().message);
  auto addrs = doh::parse_answer(util::as_bytes(*body), host, type);
  if (!addrs) return std::unexpected("doh: bad answer: " + addrs.error());
  return addrs;
}

}  // namespace

std::optional<std::vector<IpAddress>> DohCache::find(const std::string& key, util::MonoTime now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  if (now - it->second.at < config::kDohCacheLifetime && now >= it->second.at) {
    return it->second.addrs;
  }
  entries_.erase(it);
  return std::nullopt;
}

void DohCache::put(const std::string& key, util::MonoTime at, std::vector<IpAddress> addrs) {
  std::lock_guard lock(mutex_);
  entries_[key] = Entry{at, std::move(addrs)};
}

void DohCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

Resolved doh_resolve(std::string_view host, DohCache& cache, const util::Clock& clock,
                     DialState* state) {
  if (!doh::name_ok(host)) return std::unexpected("bad name: " + std::string(host));
  if (!doh::public_name(host)) return std::unexpected("doh: not a public name: " + std::string(host));
  const std::string key = cache_key(host);
  const auto now = clock.monotonic();
  if (auto cached = cache.find(key, now)) return std::move(*cached);

  std::optional<std::string> last;
  for (const auto& r : config::doh_resolvers()) {
    auto addr = IpAddress::parse(r.address);
    if (!addr || r.name.empty()) continue;
    PathSpec path;
    path.host = r.name;
    path.server_name = r.name;
    path.port = r.port;
    path.tls = true;
    path.addr = addr;
    dial::HttpConfig cfg;
    cfg.connect_timeout = config::kDohConnectTimeout;
    cfg.overall_timeout = config::kDohRequestTimeout;
    cfg.state = state;
    const auto agent = dial::http_agent(cfg, {path});

    std::vector<IpAddress> found;
    bool answered = false;
    for (std::uint16_t type : {doh::kTypeA, doh::kTypeAAAA}) {
      auto got = ask(agent, r, host, type);
      if (!got) {
        last = got.error();
        continue;
      }
      answered = true;
      found.insert(found.end(), got->begin(), got->end());
    }
    if (!answered) continue;
    if (found.empty()) return std::unexpected("doh: no address for " + std::string(host));
    cache.put(key, now, found);
    return found;
  }
  return std::unexpected(last.value_or("doh: no resolver"));
}

Resolved doh_skipped(std::string_view) {
  return std::unexpected(std::string("doh: blocked on this network (detection)"));
}

}  // namespace orlind::net::strategy
