#include "messenger/facade/account_service.h"

#include "account/accounts_client.h"
#include "directory.pb.h"
#include "messenger/facade/devices.h"
#include "messenger/messenger_parts.h"

namespace orlind::messenger::facade {
namespace {

template <class Answer>
std::expected<Answer, MessengerError> ask(Messenger& m, std::string_view path,
                                          const google::protobuf::MessageLite& request) {
  Shared& shared = *MessengerParts::shared(m);
  auto answer = account::accounts::AccountsClient::create(shared.server_url())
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

}  // namespace

std::expected<std::string, MessengerError> my_handle(Messenger& m) {
  // An empty message encodes to the empty body.
  auto mine = ask<v1::MyHandleResponse>(m, "/handles/me", v1::CheckHandleRequest());
  if (!mine) return std::unexpected(std::move(mine.error()));
  return std::move(*mine->mutable_handle());
}

std::expected<HandleVerdict, MessengerError> set_handle(Messenger& m, const std::string& handle) {
  auto set = ask<v1::SetHandleResponse>(m, "/handles/set", naming<v1::SetHandleRequest>(handle));
  if (!set) return std::unexpected(std::move(set.error()));
  return HandleVerdict{.handle = std::move(*set->mutable_handle()),
                       .ok = set->reason().empty(),
                       .reason = std::move(*set->mutable_reason()),
                       .next_change_unix = set->next_change_unix()};
}

std::expected<HandleVerdict, MessengerError> check_handle(Messenger& m, const std::string& handle) {
  auto check =
      ask<v1::CheckHandleResponse>(m, "/handles/check", naming<v1::CheckHandleRequest>(handle));
  if (!check) return std::unexpected(std::move(check.error()));
  return HandleVerdict{.handle = std::move(*check->mutable_handle()),
                       .ok = check->available(),
                       .reason = std::move(*check->mutable_reason()),
                       .next_change_unix = 0};
}

std::expected<std::optional<HandleFound>, MessengerError> lookup_handle(Messenger& m,
                                                                        const std::string& handle) {
  auto found =
      ask<v1::LookupHandleResponse>(m, "/handles/lookup", naming<v1::LookupHandleRequest>(handle));
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->user_id().empty()) return std::optional<HandleFound>();
  return HandleFound{.handle = std::move(*found->mutable_handle()),
                     .user_id = std::move(*found->mutable_user_id()),
                     .is_bot = found->bot()};
}

std::expected<std::vector<ListedDevice>, MessengerError> list_devices(Messenger& m) {
  Shared& shared = *MessengerParts::shared(m);
  auto listed = account::accounts::AccountsClient::create(shared.server_url())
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
  auto left = account::accounts::AccountsClient::create(shared.server_url())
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
  if (!report) return std::unexpected(MessengerError::from(report.error()));
  return std::move(*report);
}

}  // namespace orlind::messenger::facade
