#include "account/net_report.h"

#include "crypto/secret_bytes.h"
#include "net/path_spec.h"
#include "net/strategy/clean.h"

namespace orlind::account {
namespace {

bool token_may_go(std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://")) return false;
  auto address = net::PathSpec::from_url(url);
  return address && net::is_loopback_host(address->host);
}

// Wipes the token and report copies of a request when it is dropped.
struct WipedRequest {
  net::dial::HttpRequest req;
  ~WipedRequest() {
    for (auto& [name, value] : req.headers) crypto::wipe(value);
    crypto::wipe(req.body);
  }
};

}  // namespace

std::expected<void, accounts::ApiError> send_net_report(const net::dial::HttpAgent& agent,
                                                        const std::vector<std::string>& urls,
                                                        std::string_view device_token,
                                                        std::string_view report) {
  std::string last = "no address";
  for (const auto& raw : urls) {
    const std::string url = net::strategy::clean(raw) + "/v1/netreport";
    if (!token_may_go(url)) {
      last = std::string(kNetReportInsecure);
      continue;
    }
    WipedRequest w;
    w.req.method = "POST";
    w.req.url = url;
    w.req.headers.emplace_back("Content-Type", "application/json");
    w.req.headers.emplace_back("Authorization", "Bearer " + std::string(device_token));
    w.req.body = std::string(report);
    w.req.carries_secret = true;
    auto res = agent.send(w.req);
    if (!res) {
      last = res.error().message;
      continue;
    }
    const unsigned status = res->status();
    if (status >= 200 && status <= 299) return {};
    const auto code = status == 401 ? v1::Error::Unauthorized : v1::Error::Unspecified;
    return std::unexpected(accounts::ApiError::server(
        static_cast<std::uint16_t>(status), code, "netreport: HTTP " + std::to_string(status), 0));
  }
  return std::unexpected(accounts::ApiError::network(std::move(last)));
}

std::expected<void, accounts::ApiError> send_net_report(const std::vector<std::string>& urls,
                                                        std::string_view device_token,
                                                        std::string_view report) {
  net::dial::HttpConfig config;
  config.connect_timeout = kNetReportDeadline;
  config.overall_timeout = kNetReportDeadline;
  config.error_statuses_are_answers = true;
  return send_net_report(net::dial::http_agent(config, {}), urls, device_token, report);
}

}  // namespace orlind::account
