#include "messenger/facade/account_service.h"

#include "account/accounts_client.h"
#include "account/pin_key.h"
#include "crypto/secret_bytes.h"
#include "directory.pb.h"
#include "labels/labels.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/devices.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/devices/own_upkeep.h"
#include "util/expected.h"

namespace orlind::messenger::facade {
namespace {

template <class Answer>
std::expected<Answer, MessengerError> ask(Messenger& m, std::string_view path,
                                          const google::protobuf::MessageLite& request) {
  Shared& shared = *MessengerParts::shared(m);
  auto answer = account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
                    .post_as<Answer>(shared.config().device_token, path, request);
  if (!answer) {
    if (answer.error().signed_out()) shared.log_out();
    return std::unexpected(MessengerError::from(answer.error()));
  }
  return std::move(*answer);
}

template <class Request>
Request naming(const std::string& handle) {
  Request r;
  r.set_handle(handle);
  return r;
}

std::vector<ListedDevice> devices_of(const v1::DeviceList& list) {
  std::vector<ListedDevice> out;
  out.reserve(static_cast<std::size_t>(list.devices_size()));
  for (const auto& d : list.devices())
    out.push_back({.device_id = d.device_id(),
                   .name = d.name(),
                   .created_at_ms = d.created_at_ms(),
                   .current = d.current()});
  return out;
}

AccountSecurity security_of(v1::AccountSecurity& s) {
  AccountSecurity out{.pin_set = s.pin_set(),
                      .pin_since_ms = s.pin_set_at_ms(),
                      .recovery_delay_s = static_cast<std::uint32_t>(s.recovery_wait_s())};
  for (auto& r : *s.mutable_recoveries())
    out.recoveries.push_back(
        {.started_at_ms = r.requested_at_ms(),
         .ready_at_ms = r.ready_at_ms(),
         .device_name = std::move(*r.mutable_device_name()),
         .approval = r.approval(),
         .recovery_id = std::vector<std::uint8_t>(r.recovery_id().begin(), r.recovery_id().end())});
  for (auto& n : *s.mutable_recent())
    out.notices.push_back({.kind = static_cast<int>(n.kind()),
                           .at_ms = n.at_ms(),
                           .device_name = std::move(*n.mutable_device_name()),
                           .ready_at_ms = n.ready_at_ms()});
  return out;
}

// The common procedure of every security call, once the request is built.
std::expected<AccountSecurity, MessengerError> security_call(
    Messenger& m, std::string_view path, const google::protobuf::MessageLite& request) {
  Shared& shared = *MessengerParts::shared(m);
  auto client =
      account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state());
  v1::AccountSecurity answer;
  auto sent = client.post_into(shared.config().device_token, path, request, answer);
  if (!sent) {
    const account::accounts::ApiError& e = sent.error();
    if (e.signed_out()) {
      shared.log_out();
      // A stopped engine drops the command, which is fine.
      (void)m.post(commands::Stop{});
    }
    return std::unexpected(MessengerError::from(e));
  }
  return security_of(answer);
}

}  // namespace

std::expected<AccountSecurity, MessengerError> account_security(Messenger& m,
                                                                const std::string& login_hint) {
  v1::AccountSecurityRequest request;
  request.set_login_hint(login_hint);
  return security_call(m, "/accounts/security", request);
}

std::expected<AccountSecurity, MessengerError> remove_registration_pin(Messenger& m) {
  return security_call(m, "/accounts/pin/remove", v1::AccountSecurityRequest{});
}

std::expected<AccountSecurity, MessengerError> cancel_account_recovery(Messenger& m) {
  return security_call(m, "/accounts/recovery/cancel", v1::AccountSecurityRequest{});
}

std::expected<AccountSecurity, MessengerError> approve_account_login(
    Messenger& m, const std::vector<std::uint8_t>& recovery_id) {
  v1::ApproveRecoveryRequest request;
  request.set_recovery_id(std::string(recovery_id.begin(), recovery_id.end()));
  return security_call(m, "/accounts/recovery/approve", request);
}

std::expected<AccountSecurity, MessengerError> set_registration_pin(Messenger& m,
                                                                    std::string& pin) {
  namespace accounts = account::accounts;
  struct WipePin {
    std::string& pin;
    ~WipePin() { crypto::wipe(pin); }
  } wipe_pin{pin};
  if (!accounts::pin_well_formed(pin))
    return std::unexpected(MessengerError::invalid(std::string(accounts::kPinFormError)));
  const std::string& phone = MessengerParts::shared(m)->config().phone;
  if (phone.empty())
    return std::unexpected(
        MessengerError::invalid("the account's phone number is unknown on this device"));
  auto key = accounts::derive_pin_key_with(labels::registration_lock_label, pin, phone);
  ORLIND_TRY_MAP(MessengerError::from, key);
  v1::SetPinRequest request;
  request.set_registration_lock(
      std::string(reinterpret_cast<const char*>(key->data()), key->size()));
  struct WipeRequest {
    v1::SetPinRequest& request;
    ~WipeRequest() { crypto::wipe(*request.mutable_registration_lock()); }
  } wipe_request{request};
  return security_call(m, "/accounts/pin/set", request);
}

std::expected<std::string, MessengerError> my_handle(Messenger& m) {
  // An empty message encodes to the empty body.
  auto mine = ask<v1::MyHandleResponse>(m, "/handles/me", v1::CheckHandleRequest());
  ORLIND_TRY(std::move(mine));
  return std::move(*mine->mutable_handle());
}

std::expected<HandleVerdict, MessengerError> set_handle(Messenger& m, const std::string& handle) {
  auto set = ask<v1::SetHandleResponse>(m, "/handles/set", naming<v1::SetHandleRequest>(handle));
  ORLIND_TRY(std::move(set));
  return HandleVerdict{.handle = std::move(*set->mutable_handle()),
                       .ok = set->reason().empty(),
                       .reason = std::move(*set->mutable_reason()),
                       .next_change_unix = set->next_change_unix()};
}

std::expected<HandleVerdict, MessengerError> check_handle(Messenger& m, const std::string& handle) {
  auto check =
      ask<v1::CheckHandleResponse>(m, "/handles/check", naming<v1::CheckHandleRequest>(handle));
  ORLIND_TRY(std::move(check));
  return HandleVerdict{.handle = std::move(*check->mutable_handle()),
                       .ok = check->available(),
                       .reason = std::move(*check->mutable_reason()),
                       .next_change_unix = 0};
}

std::expected<std::optional<HandleFound>, MessengerError> lookup_handle(Messenger& m,
                                                                        const std::string& handle) {
  auto found =
      ask<v1::LookupHandleResponse>(m, "/handles/lookup", naming<v1::LookupHandleRequest>(handle));
  ORLIND_TRY(std::move(found));
  if (found->user_id().empty()) return std::optional<HandleFound>();
  return HandleFound{.handle = std::move(*found->mutable_handle()),
                     .user_id = std::move(*found->mutable_user_id()),
                     .is_bot = found->bot()};
}

std::expected<std::vector<ListedDevice>, MessengerError> list_devices(Messenger& m) {
  Shared& shared = *MessengerParts::shared(m);
  auto listed = account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
                    .list_devices(shared.config().device_token);
  if (!listed) {
    if (listed.error().signed_out()) shared.log_out();
    return std::unexpected(MessengerError::from(listed.error()));
  }
  return devices_of(*listed);
}

std::expected<std::vector<ListedDevice>, MessengerError> revoke_device(Messenger& m,
                                                                       std::uint32_t device_id) {
  Shared& shared = *MessengerParts::shared(m);
  auto left = account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
                  .revoke_device(shared.config().device_token, device_id);
  if (!left) {
    if (left.error().signed_out()) shared.log_out();
    return std::unexpected(MessengerError::from(left.error()));
  }
  // The revoked key stays out of the list, so a stale list cannot bring the device back.
  (void)request_decision(m, device_id, false);
  (void)m.post(commands::MarkStale{shared.config().user_id});
  return devices_of(*left);
}

std::expected<std::vector<own_devices::OwnTrust>, MessengerError> own_device_trust(Messenger& m) {
  Shared& shared = *MessengerParts::shared(m);
  // This device is left out of the report, so its own key is not needed to tell it apart.
  std::expected<std::vector<own_devices::OwnTrust>, store::StoreError> report;
  {
    auto db = shared.db();
    report = own_devices::own_trust(*db, shared.config().user_id, shared.config().device_id, {});
  }
  ORLIND_TRY_MAP(MessengerError::from, report);
  return std::move(*report);
}

}  // namespace orlind::messenger::facade
