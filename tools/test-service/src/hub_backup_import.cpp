// The history offer the service holds for an account at "/v1/backup/import": read with GET
// (404 when none is held), removed with DELETE (404 when none was held), both under a device
// token of the account. Tests put offers there and queue refusals of the next calls.
#include "hub.h"
#include "hub_answers.h"

namespace orlind::testsvc {

std::optional<HttpAnswer> Hub::http_backup_import(const BlobRequest& req) {
  if (req.target != "/v1/backup/import") return std::nullopt;
  touch();
  const std::string* who = bearer_user(req.authorization);
  if (who == nullptr) return error_answer(401, v1::Error::Unauthorized, "device token rejected");
  const std::string user = *who;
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
