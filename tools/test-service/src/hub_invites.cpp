// Invite cards of first-generation groups: sealed blobs the service keeps and serves by id
// without being able to read them. Only the account that posted a card may replace or
// delete it; anyone with the id may fetch it.
#include "crypto/random.h"
#include "errors.pb.h"
#include "hub.h"
#include "hub_answers.h"
#include "uploads.pb.h"
#include "cards.pb.h"
#include "util/encoding.h"

namespace orlind::testsvc {
namespace {

constexpr std::size_t kMaxCardBytes = 8192;
constexpr std::size_t kMaxInviteIdBytes = 64;

HttpAnswer no_invite() { return error_answer(404, v1::Error::NotFound, "no such invite"); }
HttpAnswer too_large() { return error_answer(413, v1::Error::TooLarge, "invite card too large"); }
HttpAnswer empty_ok() { return HttpAnswer{200, "application/x-protobuf", {}}; }

}  // namespace

std::optional<HttpAnswer> Hub::http_invites(bool post, std::string_view target,
                                            std::string_view body,
                                            std::string_view authorization) {
  constexpr std::string_view kPrefix = "/v1/invites";
  if (!target.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = target.substr(kPrefix.size());
  if (rest.empty() || rest == "/update" || rest == "/delete") {
    if (!post) return error_answer(405, v1::Error::BadRequest, "use POST");
  } else if (rest.starts_with("/") && rest.size() > 1) {
    if (post) return error_answer(405, v1::Error::BadRequest, "use GET");
    auto it = invites_.find(rest.substr(1));
    if (it == invites_.end()) return no_invite();
    v1::InviteBlob out;
    out.set_blob(it->second.blob);
    return ok_answer(out);
  } else {
    return std::nullopt;
  }

  constexpr std::string_view kBearer = "Bearer ";
  const auto rejected = error_answer(401, v1::Error::Unauthorized, "device token rejected");
  if (!authorization.starts_with(kBearer)) return rejected;
  auto token = tokens_.find(authorization.substr(kBearer.size()));
  if (token == tokens_.end()) return rejected;
  const Address caller = token->second;
  const DeviceState* device = find_device(caller);
  if (device == nullptr || device->revoked) return rejected;

  if (rest.empty()) {
    v1::CreateInviteRequest req;
    if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
    if (req.blob().empty()) return error_answer(400, v1::Error::BadRequest, "empty invite card");
    if (req.blob().size() > kMaxCardBytes) return too_large();
    std::string id = util::to_hex(crypto::random_bytes(16));
    if (!next_invite_ids_.empty()) {
      id = std::move(next_invite_ids_.front());
      next_invite_ids_.pop_front();
    }
    invites_[id] = StoredInvite{caller.user_id, req.blob()};
    v1::CreateInviteResponse out;
    out.set_invite_id(std::move(id));
    return ok_answer(out);
  }
  if (rest == "/update") {
    v1::UpdateInviteRequest req;
    if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
    if (req.invite_id().size() > kMaxInviteIdBytes) return no_invite();
    auto it = invites_.find(req.invite_id());
    if (it == invites_.end() || it->second.owner != caller.user_id) return no_invite();
    if (req.blob().empty()) return error_answer(400, v1::Error::BadRequest, "empty invite card");
    if (req.blob().size() > kMaxCardBytes) return too_large();
    it->second.blob = req.blob();
    return empty_ok();
  }
  v1::DeleteInviteRequest req;
  if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  auto it = invites_.find(req.invite_id());
  if (it == invites_.end() || it->second.owner != caller.user_id) return no_invite();
  invites_.erase(it);
  return empty_ok();
}

}  // namespace orlind::testsvc
