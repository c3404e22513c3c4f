// Public handles: 3 to 32 letters, digits or underscores, compared without letter case;
// one per account, each held by one account at most.
#include "directory.pb.h"
#include "hub.h"
#include "hub_answers.h"

namespace orlind::testsvc {

HttpAnswer Hub::on_handles(std::string_view target, std::string_view body,
                           std::string_view authorization) {
  constexpr std::string_view kBearer = "Bearer ";
  const auto rejected = error_answer(401, v1::Error::Unauthorized, "device token rejected");
  if (!authorization.starts_with(kBearer)) return rejected;
  auto token = tokens_.find(authorization.substr(kBearer.size()));
  if (token == tokens_.end()) return rejected;
  const DeviceState* device = find_device(token->second);
  if (device == nullptr || device->revoked || find_account(token->second.user_id) == nullptr)
    return rejected;
  const std::string& user = token->second.user_id;
  if (target == "/v1/handles/me") {
    v1::MyHandleResponse out;
    if (auto h = handle_of_.find(user); h != handle_of_.end()) out.set_handle(h->second);
    return ok_answer(out);
  }
  v1::LookupHandleRequest req;  // the three requests share their one field
  if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  const auto key = fold_handle(req.handle());
  if (target == "/v1/handles/lookup") {
    v1::LookupHandleResponse out;
    out.set_handle(req.handle());
    if (key) {
      if (auto h = handles_.find(*key); h != handles_.end()) {
        out.set_handle(handle_of_[h->second]);
        out.set_user_id(h->second);
      }
    }
    return ok_answer(out);
  }
  const bool taken = key && handles_.contains(*key) && handles_.at(*key) != user;
  const char* reason = !key ? "invalid" : taken ? "taken" : "";
  if (target == "/v1/handles/check") {
    v1::CheckHandleResponse out;
    out.set_handle(req.handle());
    out.set_available(*reason == '\0');
    out.set_reason(reason);
    return ok_answer(out);
  }
  if (target != "/v1/handles/set") return error_answer(404, v1::Error::NotFound, "no such call");
  v1::SetHandleResponse out;
  out.set_handle(req.handle());
  out.set_reason(reason);
  if (*reason == '\0') {
    if (auto old = handle_of_.find(user); old != handle_of_.end()) {
      if (auto k = fold_handle(old->second)) handles_.erase(*k);
    }
    handles_[*key] = user;
    handle_of_[user] = req.handle();
  }
  return ok_answer(out);
}

}  // namespace orlind::testsvc
