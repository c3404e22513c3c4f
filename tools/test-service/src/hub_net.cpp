// The network-check side of the service: the signed probe list, the upload of
// network reports (device token required), the download check's blob and the
// health check.
#include <nlohmann/json.hpp>

#include "errors.pb.h"
#include "hub.h"

namespace orlind::testsvc {
namespace {

// The largest blob served, so a hostile size cannot make the service build a huge body.
constexpr std::size_t kMaxBlobBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxReportBytes = 256 * 1024;

HttpAnswer net_error(unsigned status, v1::Error::Code code, std::string message) {
  v1::Error e;
  e.set_code(code);
  e.set_message(std::move(message));
  return HttpAnswer{status, "application/x-protobuf", e.SerializeAsString()};
}

std::optional<std::size_t> blob_size(std::string_view query) {
  constexpr std::string_view key = "size=";
  if (!query.starts_with(key)) return std::nullopt;
  const std::string_view digits = query.substr(key.size());
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  std::size_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (n > kMaxBlobBytes) return std::nullopt;
  return n;
}

}  // namespace

std::optional<HttpAnswer> Hub::http_net(bool post, std::string_view target, std::string_view body,
                                        std::string_view authorization) {
  std::string_view query;
  if (auto q = target.find('?'); q != std::string_view::npos) {
    query = target.substr(q + 1);
    target = target.substr(0, q);
  }
  if (target == "/v1/netreport") {
    touch();
    if (!post) return net_error(405, v1::Error::BadRequest, "use POST");
    constexpr std::string_view bearer = "Bearer ";
    const auto token = authorization.starts_with(bearer) ? authorization.substr(bearer.size())
                                                         : std::string_view();
    auto who = tokens_.find(token);
    const DeviceState* dev = who == tokens_.end() ? nullptr : find_device(who->second);
    if (token.empty() || dev == nullptr || dev->revoked) {
      return net_error(401, v1::Error::Unauthorized, "unknown device token");
    }
    if (body.size() > kMaxReportBytes)
      return net_error(413, v1::Error::TooLarge, "report too large");
    if (!nlohmann::json::accept(body))
      return net_error(400, v1::Error::BadRequest, "report is not JSON");
    net_reports_.emplace_back(body);
    return HttpAnswer{204, "text/plain", {}};
  }
  if (target == "/v1/netcheck/blob") {
    if (post) return net_error(405, v1::Error::BadRequest, "use GET");
    auto n = blob_size(query);
    if (!n) return net_error(400, v1::Error::BadRequest, "bad size");
    return HttpAnswer{200, "application/octet-stream", std::string(*n, 'x')};
  }
  if (target == "/healthz") {
    if (post) return net_error(405, v1::Error::BadRequest, "use GET");
    HttpAnswer health{health_status_, "text/plain", "ok"};
    if (!health_load_.empty()) health.headers.emplace_back("x-orlind-load", health_load_);
    return health;
  }
  if (target == "/v1/probes" && !documents_.contains(target)) {
    if (post) return net_error(405, v1::Error::BadRequest, "use GET");
    nlohmann::json own = {{"id", "own"}, {"url", base_url_}};
    nlohmann::json payload = {
        {"version", 1}, {"issued_at", now_ms() / 1000}, {"targets", nlohmann::json::array({own})}};
    return HttpAnswer{200, "application/json", sign_document(payload.dump())};
  }
  return std::nullopt;
}

}  // namespace orlind::testsvc
