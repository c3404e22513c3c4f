#include "net/endpoints/fetch_manifest.h"

#include <algorithm>

#include "net/endpoints/signed.h"
#include "net/path_spec.h"
#include "net/strategy/clean.h"
#include "util/utf8.h"

namespace orlind::net::endpoints {

std::optional<std::string> fetch_manifest(const std::vector<std::string>& bases,
                                          const std::optional<std::string>& token) {
  dial::HttpConfig config;
  config.overall_timeout = std::chrono::seconds(20);
  config.connect_timeout = std::chrono::seconds(20);
  return fetch_manifest_with(dial::http_agent(config, {}), bases, token);
}

std::optional<std::string> fetch_manifest_with(const dial::HttpAgent& agent,
                                               const std::vector<std::string>& bases,
                                               const std::optional<std::string>& token) {
  std::vector<std::string> tried;
  for (const auto& raw : bases) {
    const std::string base = strategy::clean(raw);
    if (base.empty() || std::find(tried.begin(), tried.end(), base) != tried.end()) continue;
    tried.push_back(base);

    dial::HttpRequest req;
    req.url = base + "/download/latest.json";
    if (token) {
      auto spec = PathSpec::from_url(base);
      const bool https = base.starts_with("https://");
      const bool loopback_http = base.starts_with("http://") && spec && is_loopback_host(spec->host);
      if (https || loopback_http) req.headers.emplace_back("authorization", "Bearer " + *token);
    }
    auto res = agent.send(req);
    if (!res || res->status() < 200 || res->status() >= 300) continue;
    auto body = res->read_all(kManifestMaxBytes);
    if (!body || !util::is_valid_utf8(*body)) continue;
    if (!Signed::from_json(*body)) continue;
    return std::move(*body);
  }
  return std::nullopt;
}

}  // namespace orlind::net::endpoints
