// The account's safety calls: its block list (read and changed one user at a time), reports
// (kept in arrival order for the tests to read) and the deletion of the account, which signs
// out every device of it. A test may queue the answer a path gives next, to serve damaged or
// refusing replies.
#include <algorithm>

#include "crypto/random.h"
#include "hub.h"
#include "hub_answers.h"
#include "safety.pb.h"
#include "util/encoding.h"

namespace orlind::testsvc {
namespace {

constexpr std::int32_t kMaxBlocked = 1000;

}  // namespace

std::optional<HttpAnswer> Hub::http_safety(bool post, std::string_view target,
                                           std::string_view body, std::string_view authorization) {
  if (target != "/v1/blocks/list" && target != "/v1/blocks/set" && target != "/v1/reports" &&
      target != "/v1/account/delete")
    return std::nullopt;
  if (!post) return error_answer(405, v1::Error::BadRequest, "use POST");
  constexpr std::string_view kBearer = "Bearer ";
  const auto rejected = error_answer(401, v1::Error::Unauthorized, "device token rejected");
  if (!authorization.starts_with(kBearer)) return rejected;
  auto token = tokens_.find(authorization.substr(kBearer.size()));
  if (token == tokens_.end()) return rejected;
  const DeviceState* device = find_device(token->second);
  const std::string user = token->second.user_id;
  if (device == nullptr || device->revoked || find_account(user) == nullptr ||
      deleted_users_.contains(user))
    return rejected;
  ++safety_calls_[user + " " + std::string(target)];
  if (auto queued = safety_answers_.find(target); queued != safety_answers_.end()) {
    HttpAnswer answer = std::move(queued->second);
    safety_answers_.erase(queued);
    return answer;
  }

  if (target == "/v1/blocks/list") {
    v1::BlockListRequest req;
    if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
    v1::BlockList out = block_lists_[user];
    out.set_max(kMaxBlocked);
    return ok_answer(out);
  }
  if (target == "/v1/blocks/set") {
    v1::SetBlockedRequest req;
    if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
    if (req.user_id().empty() || req.user_id() == user)
      return error_answer(400, v1::Error::BadRequest, "not an account that can be blocked");
    v1::BlockList& list = block_lists_[user];
    auto* users = list.mutable_users();
    const auto listed = std::find_if(users->begin(), users->end(), [&](const v1::BlockedUser& u) {
      return u.user_id() == req.user_id();
    });
    if (req.blocked() && listed == users->end()) {
      if (users->size() >= kMaxBlocked)
        return error_answer(400, v1::Error::BadRequest, "block list is full");
      auto* added = list.add_users();
      added->set_user_id(req.user_id());
      added->set_blocked_at_ms(now_ms());
    } else if (!req.blocked() && listed != users->end()) {
      users->erase(listed);
    }
    v1::BlockList out = list;
    out.set_max(kMaxBlocked);
    return ok_answer(out);
  }
  if (target == "/v1/reports") {
    v1::Report req;
    if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
    if (req.kind() == v1::Report::KindUnspecified || req.reason() == v1::Report::ReasonUnspecified)
      return error_answer(400, v1::Error::BadRequest, "kind and reason are required");
    reports_.push_back(FiledReport{user, std::move(req)});
    const auto id = crypto::random_bytes(8);
    v1::ReportAccepted out;
    out.set_report_id("r-" + util::to_hex(std::span<const std::uint8_t>(id.data(), id.size())));
    return ok_answer(out);
  }
  // "/v1/account/delete"
  v1::DeleteAccountRequest req;
  if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  deleted_users_.insert(user);
  if (Account* account = find_account(user)) {
    for (auto& [id, d] : account->devices) d.revoked = true;
  }
  v1::AccountDeleted out;
  out.set_deleted_at_ms(now_ms());
  return ok_answer(out);
}

}  // namespace orlind::testsvc
