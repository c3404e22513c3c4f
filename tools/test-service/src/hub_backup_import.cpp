// The history offer the service holds for an account at "/v1/backup/import": read with GET
// (404 when none is held), removed with DELETE (404 when none was held), both under a device
// token of the account. Tests put offers there and queue refusals of the next calls.
#include "hub.h"
#include "hub_answers.h"

namespace orlind::testsvc {

std::optional<HttpAnswer> Hub::http_backup_import(const BlobRequest& req) {
  if (req.target != "/v1/backup/import") return std::nullopt;
  touch();
  constexpr std::string_view kBearer = "Bearer ";
  const auto rejected = error_answer(401, v1::Error::Unauthorized, "device token rejected");
  if (!req.authorization.starts_with(kBearer)) return rejected;
  auto token = tokens_.find(req.authorization.substr(kBearer.size()));
  if (token == tokens_.end()) return rejected;
  const DeviceState* device = find_device(token->second);
  const std::string user = token->second.user_id;
  if (device == nullptr || device->revoked) return rejected;
  const bool get = req.method == "GET";
  const bool del = req.method == "DELETE";
  if (!get && !del) return error_answer(405, v1::Error::BadRequest, "use GET or DELETE");
  ++import_calls_[std::string(req.method)];
  if (!import_refusals_.empty()) {
    HttpAnswer answer = std::move(import_refusals_.front());
    import_refusals_.pop_front();
    return answer;
  }
  auto held = held_imports_.find(user);
  if (held == held_imports_.end())
    return error_answer(404, v1::Error::NotFound, "no history offer held");
  if (get) return ok_answer(held->second);
  held_imports_.erase(held);
  return HttpAnswer{204, "application/x-protobuf", {}};
}

}  // namespace orlind::testsvc
