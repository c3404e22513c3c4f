#include "net/endpoints/fetch_manifest.h"

#include <algorithm>
#include <functional>

#include "net/endpoints/signed.h"
#include "net/path_spec.h"
#include "net/strategy/clean.h"
#include "util/utf8.h"

namespace orlind::net::endpoints {

namespace {

using Accept = std::function<std::optional<std::string>(std::string body)>;

dial::HttpAgent manifest_agent(DialState* state) {
  dial::HttpConfig config;
  config.state = state;
  config.overall_timeout = std::chrono::seconds(20);
  config.connect_timeout = std::chrono::seconds(20);
  return dial::http_agent(config, {});
}

std::optional<std::string> fetch_first(const dial::HttpAgent& agent,
                                       const std::vector<std::string>& bases,
                                       const std::optional<std::string>& token,
                                       const Accept& accept) {
  std::vector<std::string> tried;
  for (const auto& raw : bases) {
    const std::string base = strategy::clean(raw);
    if (base.empty() || std::find(tried.begin(), tried.end(), base) != tried.end()) continue;
    tried.push_back(base);

    dial::HttpRequest req;
    req.url = base + "/download/latest.json";
    if (token) {
      auto path_spec = PathSpec::from_url(base);
      const bool https = base.starts_with("https://");
      const bool loopback_http =
          base.starts_with("http://") && path_spec && is_loopback_host(path_spec->host);
      if (https || loopback_http) req.headers.emplace_back("authorization", "Bearer " + *token);
    }
    auto res = agent.send(req);
    if (!res || res->status() < 200 || res->status() >= 300) continue;
    auto body = res->read_all(kManifestMaxBytes);
    if (!body || !util::is_valid_utf8(*body)) continue;
    if (auto accepted = accept(std::move(*body))) return accepted;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> fetch_manifest(const std::vector<std::string>& bases,
                                          const std::optional<std::string>& token,
                                          DialState* state) {
  return fetch_manifest_with(manifest_agent(state), bases, token);
}

std::optional<std::string> fetch_manifest_with(const dial::HttpAgent& agent,
                                               const std::vector<std::string>& bases,
                                               const std::optional<std::string>& token) {
  return fetch_first(agent, bases, token, [](std::string body) -> std::optional<std::string> {
    if (!Signed::from_json(body)) return std::nullopt;
    return body;
  });
}

std::optional<std::string> fetch_verified_manifest(const std::vector<std::string>& bases,
                                                   const std::optional<std::string>& token,
                                                   std::string_view public_key, DialState* state) {
  return fetch_verified_manifest_with(manifest_agent(state), bases, token, public_key);
}

std::optional<std::string> fetch_verified_manifest_with(const dial::HttpAgent& agent,
                                                        const std::vector<std::string>& bases,
                                                        const std::optional<std::string>& token,
                                                        std::string_view public_key) {
  return fetch_first(agent, bases, token, [&](std::string body) -> std::optional<std::string> {
    auto payload = verify_signed(
        std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), public_key);
    if (!payload) return std::nullopt;
    std::string text(payload->begin(), payload->end());
    if (!util::is_valid_utf8(text)) return std::nullopt;
    return text;
  });
}

}  // namespace orlind::net::endpoints
