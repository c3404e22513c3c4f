// Linking a further device to an account, and revoking an account's devices: the new
// device asks for a ticket and polls it; a signed-in device of the account approves it,
// which makes the device and keeps the sealed provision for the new device's next poll.
#include "crypto/random.h"
#include "directory.pb.h"
#include "errors.pb.h"
#include "hub.h"
#include "hub_answers.h"
#include "linking.pb.h"

namespace orlind::testsvc {
namespace {

constexpr std::int64_t kLinkTtlMs = 10 * 60 * 1000;
constexpr std::size_t kMaxProvisionBytes = 256 * 1024;

std::string random_text(std::size_t n) {
  const crypto::Bytes b = crypto::random_bytes(n);
  return {b.begin(), b.end()};
}

HttpAnswer no_link() { return error_answer(404, v1::Error::NotFound, "no such link"); }

}  // namespace

std::optional<HttpAnswer> Hub::http_linking(std::string_view target, std::string_view body,
                                            std::string_view authorization) {
  const std::int64_t now = now_ms();
  std::erase_if(pending_links_, [now](const auto& l) { return l.second.expires_at_ms <= now; });

  if (target == "/v1/devices/link/start") {
    v1::LinkTicket ticket;
    ticket.set_link_id(random_text(16));
    ticket.set_link_secret(random_text(32));
    ticket.set_expires_at_ms(now + kLinkTtlMs);
    pending_links_[ticket.link_id()] = PendingLink{ticket.link_secret(), ticket.expires_at_ms(), {}, {}};
    return ok_answer(ticket);
  }
  if (target == "/v1/devices/link/wait") {
    ++link_polls_;
    v1::LinkWaitRequest req;
    if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
    auto it = pending_links_.find(req.link_id());
    // A wrong secret learns nothing about the link.
    if (it == pending_links_.end() || it->second.secret != req.link_secret()) return no_link();
    v1::LinkResult out;
    if (it->second.credentials) {
      out.set_approved(true);
      *out.mutable_credentials() = *it->second.credentials;
      out.set_provision(it->second.provision);
      pending_links_.erase(it);
    }
    return ok_answer(out);
  }

  // The rest are calls of a signed-in device.
  constexpr std::string_view kBearer = "Bearer ";
  if (target != "/v1/devices/link/approve" && target != "/v1/devices/revoke" &&
      target != "/v1/devices/list") {
    return std::nullopt;
  }
  const auto rejected = error_answer(401, v1::Error::Unauthorized, "device token rejected");
  if (!authorization.starts_with(kBearer)) return rejected;
  auto token = tokens_.find(authorization.substr(kBearer.size()));
  if (token == tokens_.end()) return rejected;
  const Address caller = token->second;
  const DeviceState* device = find_device(caller);
  Account* account = find_account(caller.user_id);
  if (device == nullptr || device->revoked || account == nullptr) return rejected;
  touch();

  if (target == "/v1/devices/link/approve") {
    v1::LinkApproveRequest req;
    if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
    auto it = pending_links_.find(req.link_id());
    if (it == pending_links_.end() || it->second.credentials) return no_link();
    if (req.provision().empty() || req.provision().size() > kMaxProvisionBytes) {
      return error_answer(400, v1::Error::BadRequest, "bad provision");
    }
    DeviceState& linked = new_device(*account, clip_name(req.name()));
    v1::DeviceCredentials creds;
    creds.set_user_id(account->user_id);
    creds.set_device_id(linked.id);
    creds.set_device_token(linked.token);
    it->second.credentials = creds;
    it->second.provision = req.provision();
    notice(*account, v1::AccountNotice::NewLogin, linked.name);
    v1::LinkApproved out;
    out.set_device_id(linked.id);
    return ok_answer(out);
  }

  // The account's devices that are not revoked, in the order of their ids.
  auto devices = [&] {
    v1::DeviceList out;
    for (const auto& [id, d] : account->devices) {
      if (d.revoked) continue;
      auto* info = out.add_devices();
      info->set_device_id(id);
      info->set_name(d.name);
      info->set_created_at_ms(d.created_at_ms);
      info->set_current(id == caller.device_id);
    }
    return out;
  };
  if (target == "/v1/devices/list") return ok_answer(devices());

  // "/v1/devices/revoke": a device of the account, this one included.
  v1::RevokeDeviceRequest req;
  if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  const Address target_device{caller.user_id, req.device_id()};
  const DeviceState* victim = find_device(target_device);
  if (victim == nullptr || victim->revoked) return error_answer(404, v1::Error::NotFound, "no such device");
  remove_device(target_device);
  return ok_answer(devices());
}

}  // namespace orlind::testsvc
