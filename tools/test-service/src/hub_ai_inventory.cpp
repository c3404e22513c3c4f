// The AI inventory a device reports on "/v1/ai-inventory" (device token required, a JSON
// object with an "items" list), and the hooks tests read it with:
//   GET  /v1/ai-inventory-test/reports  {"reports":[{"user":..,"body":..},..]}, oldest first
//   POST /v1/ai-inventory-test/status   the body's status numbers (blank-separated) answer
//                                       the next reports in turn; "clear" forgets the reports
#include <charconv>
#include <nlohmann/json.hpp>

#include "errors.pb.h"
#include "hub.h"

namespace orlind::testsvc {
namespace {

// Keeps the reports and the queued answers in one shared member, ai_inventory_, so a test can
// queue statuses, let a device post, then read back what arrived. A report passes the checks of
// method, token, size and shape in that order; one that fails is neither kept nor uses up a queued
// status. Targets are matched exactly, and another target gives nullopt.
constexpr std::size_t kMaxInventoryBytes = 64 * 1024;
constexpr std::size_t kKeptReports = 64;

HttpAnswer inventory_error(unsigned status, v1::Error::Code code, std::string message) {
  v1::Error e;
  e.set_code(code);
  e.set_message(std::move(message));
  return HttpAnswer{status, "application/x-protobuf", e.SerializeAsString()};
}

}  // namespace

std::optional<HttpAnswer> Hub::http_ai_inventory(bool post, std::string_view target,
                                                 std::string_view body,
                                                 std::string_view authorization) {
  if (target == "/v1/ai-inventory") {
    if (!post) return inventory_error(405, v1::Error::BadRequest, "use POST");
    const std::string* user = bearer_user(authorization);
    if (user == nullptr) return inventory_error(401, v1::Error::Unauthorized, "unknown device token");
    if (body.size() > kMaxInventoryBytes)
      return inventory_error(413, v1::Error::TooLarge, "inventory too large");
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object, so
    // it ends in the 400 below instead of a throw.
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("items") || !parsed["items"].is_array())
      return inventory_error(400, v1::Error::BadRequest, "inventory is not a JSON object with items");
    // The report is kept as the text that was sent, before its status is chosen, so one answered
    // with a queued 503 is still listed. The 65th report pushes out the oldest.
    ai_inventory_.reports.push_back({*user, std::string(body)});
    while (ai_inventory_.reports.size() > kKeptReports) ai_inventory_.reports.pop_front();
    unsigned status = 204;
    if (!ai_inventory_.statuses.empty()) {
      status = ai_inventory_.statuses.front();
      ai_inventory_.statuses.pop_front();
    }
    return HttpAnswer{status, "text/plain", {}};
  }
  if (target == "/v1/ai-inventory-test/reports") {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : ai_inventory_.reports) list.push_back({{"user", r.user}, {"body", r.body}});
    return HttpAnswer{200, "application/json", nlohmann::json{{"reports", list}}.dump()};
  }
  if (target == "/v1/ai-inventory-test/status") {
    if (!post) return inventory_error(405, v1::Error::BadRequest, "use POST");
    if (body == "clear") {
      ai_inventory_.reports.clear();
      ai_inventory_.statuses.clear();
      return HttpAnswer{204, "text/plain", {}};
    }
    // Numbers gather here first, so a bad one later in the body leaves the waiting statuses as
    // they were.
    std::deque<unsigned> queued;
    std::size_t at = 0;
    while (at < body.size()) {
      if (body[at] == ' ') {
        ++at;
        continue;
      }
      unsigned status = 0;
      // Reading stops at the first character that is not a digit: "503 204" gives 503 with the
      // next read at index 3, the blank. In "503,204" the comma fails as a number and the whole
      // body is refused.
      const auto [end, ec] = std::from_chars(body.data() + at, body.data() + body.size(), status);
      if (ec != std::errc() || status < 100 || status > 599)
        return inventory_error(400, v1::Error::BadRequest, "statuses are numbers from 100 to 599");
      queued.push_back(status);
      at = static_cast<std::size_t>(end - body.data());
    }
    ai_inventory_.statuses.insert(ai_inventory_.statuses.end(), queued.begin(), queued.end());
    return HttpAnswer{204, "text/plain", {}};
  }
  return std::nullopt;
}

}  // namespace orlind::testsvc
