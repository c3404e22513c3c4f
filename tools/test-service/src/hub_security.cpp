// The account's recoveries and security calls: a recovery started for a number
// (done once the recovery wait has passed, unless a signed-in device cancels
// it), a login approval that a signed-in device grants, the PIN set and
// removed by a signed-in device, and the account's security state with its
// recent notices.
#include "crypto/random.h"
#include "hub.h"
#include "hub_answers.h"

namespace orlind::testsvc {
namespace {

constexpr std::size_t kRecoveryIdBytes = 16;
constexpr std::size_t kRecoverySecretBytes = 32;
constexpr std::size_t kMaxNotices = 20;
constexpr std::int64_t kRecoveryGraceMs = 24 * 60 * 60 * 1000;

std::string random_text(std::size_t n) {
  const crypto::Bytes b = crypto::random_bytes(n);
  return {b.begin(), b.end()};
}

HttpAnswer token_rejected() {
  return error_answer(401, v1::Error::Unauthorized, "device token rejected");
}

}  // namespace

const Recovery* Hub::recovery(std::string_view recovery_id) const {
  auto it = recoveries_.find(recovery_id);
  return it == recoveries_.end() ? nullptr : &it->second;
}

std::string Hub::new_recovery(Recovery recovery) {
  std::string id = random_text(kRecoveryIdBytes);
  if (recovery.secret.empty()) recovery.secret = random_text(kRecoverySecretBytes);
  recoveries_[id] = std::move(recovery);
  return id;
}

void Hub::notice(Account& account, v1::AccountNotice::Kind kind, std::string_view device_name,
                 std::int64_t ready_at_ms) {
  v1::AccountNotice n;
  n.set_kind(kind);
  n.set_at_ms(now_ms());
  n.set_device_name(clip_name(device_name));
  n.set_ready_at_ms(ready_at_ms);
  // The account's devices hear of it at once and load the security state again.
  for (const auto& [id, device] : account.devices) {
    if (device.revoked) continue;
    v1::InboxEvent event;
    *event.mutable_account_notice() = n;
    enqueue(Address{account.user_id, id}, std::move(event));
  }
  account.notices.push_back(std::move(n));
  while (account.notices.size() > kMaxNotices) account.notices.pop_front();
}

HttpAnswer Hub::on_recovery_start(std::string_view body) {
  v1::RecoveryStart req;
  if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  if (!req.has_pow()) return error_answer(400, v1::Error::BadRequest, "proof of work missing");
  if (auto refused = check_pow(req.pow())) return *refused;
  auto phone = phones_.find(req.phone());
  if (phone == phones_.end()) return error_answer(404, v1::Error::NotFound, "no such account");
  Account& account = accounts_.at(phone->second);
  const std::int64_t now = now_ms();
  Recovery r;
  r.user_id = account.user_id;
  r.device_name = clip_name(req.device_name());
  r.requested_at_ms = now;
  r.ready_at_ms = now + 1000LL * options_.recovery_wait_s;
  r.expires_at_ms = r.ready_at_ms + kRecoveryGraceMs;
  v1::RecoveryTicket out;
  out.set_recovery_secret(r.secret = random_text(kRecoverySecretBytes));
  out.set_ready_at_ms(r.ready_at_ms);
  out.set_expires_at_ms(r.expires_at_ms);
  notice(account, v1::AccountNotice::RecoveryRequested, r.device_name, r.ready_at_ms);
  out.set_recovery_id(new_recovery(std::move(r)));
  return ok_answer(out);
}

// A wrong secret is answered as an unknown id, so the id alone tells nothing.
HttpAnswer Hub::on_recovery_check(std::string_view body) {
  v1::RecoveryCheck req;
  if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  auto it = recoveries_.find(req.recovery_id());
  if (it == recoveries_.end() || it->second.secret != req.recovery_secret()) {
    return error_answer(404, v1::Error::NotFound, "no such recovery");
  }
  Recovery& r = it->second;
  const std::int64_t now = now_ms();
  Account* account = find_account(r.user_id);
  if (r.state == Recovery::State::pending && (account == nullptr || r.expires_at_ms <= now)) {
    r.state = Recovery::State::cancelled;
  }
  const bool ready = (r.approval && r.approved) || r.ready_at_ms <= now;
  if (r.state == Recovery::State::pending && ready) {
    std::string name = req.device_name().empty() ? r.device_name
                                                 : clip_name(req.device_name());
    DeviceState& device = new_device(*account, name);
    v1::Registered registered;
    registered.mutable_credentials()->set_user_id(account->user_id);
    registered.mutable_credentials()->set_device_id(device.id);
    registered.mutable_credentials()->set_device_token(device.token);
    registered.set_existing_account(true);
    r.registered = std::move(registered);
    r.state = Recovery::State::done;
    notice(*account, v1::AccountNotice::NewLogin, name);
  }
  v1::RecoveryStatus out;
  out.set_ready_at_ms(r.ready_at_ms);
  out.set_approval(r.approval);
  switch (r.state) {
    case Recovery::State::pending:
      out.set_state(1);
      break;
    case Recovery::State::cancelled:
      out.set_state(2);
      break;
    case Recovery::State::done:
      out.set_state(3);
      *out.mutable_registered() = *r.registered;
      break;
  }
  return ok_answer(out);
}

std::optional<std::size_t> Hub::approve_logins(std::string_view phone) {
  auto it = phones_.find(phone);
  if (it == phones_.end()) return std::nullopt;
  Account& account = accounts_.at(it->second);
  std::size_t granted = 0;
  for (auto& [id, r] : recoveries_) {
    if (r.user_id != account.user_id || !r.approval || r.approved ||
        r.state != Recovery::State::pending) {
      continue;
    }
    r.approved = true;
    notice(account, v1::AccountNotice::LoginApproved, r.device_name);
    ++granted;
  }
  return granted;
}

v1::AccountSecurity Hub::security_of(const Account& account) {
  v1::AccountSecurity out;
  out.set_pin_set(!account.pin_key.empty());
  out.set_pin_set_at_ms(account.pin_set_at_ms);
  out.set_recovery_wait_s(static_cast<std::int32_t>(options_.recovery_wait_s));
  const std::int64_t now = now_ms();
  for (const auto& [id, r] : recoveries_) {
    if (r.user_id != account.user_id || r.state != Recovery::State::pending ||
        r.expires_at_ms <= now) {
      continue;
    }
    v1::PendingRecovery* p = out.add_recoveries();
    p->set_requested_at_ms(r.requested_at_ms);
    p->set_ready_at_ms(r.ready_at_ms);
    p->set_device_name(r.device_name);
    p->set_recovery_id(id);
    p->set_approval(r.approval);
  }
  for (const v1::AccountNotice& n : account.notices) *out.add_recent() = n;
  return out;
}

HttpAnswer Hub::on_security_call(std::string_view target, std::string_view body,
                                 std::string_view authorization) {
  constexpr std::string_view kBearer = "Bearer ";
  if (!authorization.starts_with(kBearer)) return token_rejected();
  auto token = tokens_.find(authorization.substr(kBearer.size()));
  if (token == tokens_.end()) return token_rejected();
  const Address address = token->second;
  const DeviceState* device = find_device(address);
  Account* account = find_account(address.user_id);
  if (device == nullptr || device->revoked || account == nullptr) return token_rejected();

  if (target == "/v1/accounts/security") {
    v1::AccountSecurityRequest req;
    if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  } else if (target == "/v1/accounts/pin/set") {
    v1::SetPinRequest req;
    if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
    if (req.registration_lock().size() != kPinKeyBytes) {
      return error_answer(400, v1::Error::BadRequest, "registration lock must be 32 bytes");
    }
    account->pin_key = req.registration_lock();
    account->pin_set_at_ms = now_ms();
    account->pin_attempts_left = options_.pin_attempts;
    account->pin_locked_until_ms = 0;
    notice(*account, v1::AccountNotice::PinChanged, device->name);
  } else if (target == "/v1/accounts/pin/remove") {
    account->pin_key.clear();
    account->pin_set_at_ms = 0;
    account->pin_attempts_left = 0;
    account->pin_locked_until_ms = 0;
    notice(*account, v1::AccountNotice::PinChanged, device->name);
  } else if (target == "/v1/accounts/recovery/cancel") {
    for (auto& [id, r] : recoveries_) {
      if (r.user_id != account->user_id || r.state != Recovery::State::pending) continue;
      r.state = Recovery::State::cancelled;
      notice(*account, v1::AccountNotice::RecoveryCancelled, r.device_name);
    }
  } else {  // "/v1/accounts/recovery/approve"
    v1::ApproveRecoveryRequest req;
    if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
    auto it = recoveries_.find(req.recovery_id());
    if (it == recoveries_.end() || it->second.user_id != account->user_id || !it->second.approval ||
        it->second.state != Recovery::State::pending) {
      return error_answer(404, v1::Error::NotFound, "no such login to approve");
    }
    it->second.approved = true;
    notice(*account, v1::AccountNotice::LoginApproved, it->second.device_name);
  }
  return ok_answer(security_of(*account));
}

}  // namespace orlind::testsvc
