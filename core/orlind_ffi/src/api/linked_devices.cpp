// The account's own devices from this device: approving a new one from its link code and
// revoking one at the service, which also takes it off the signed own-device list.
#include "account/accounts_client.h"
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/devices/link_approval.h"
#include "messenger/devices/own_requests.h"
#include "messenger/devices/own_upkeep.h"
#include "messenger/messenger.h"
#include "messenger/shared.h"

namespace orlind::ffi::fn {

std::expected<std::uint32_t, MessengerError> body(Messenger_approve_link& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto id = messenger::own_devices::approve_link(*call.self->core, call.a1, call.a2);
  if (!id) return std::unexpected(convert::error(std::move(id.error())));
  return *id;
}

std::expected<std::vector<DeviceInfo>, MessengerError> body(Messenger_revoke_device& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  messenger::Shared& shared = *call.self->shared;
  auto left = account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
                  .revoke_device(shared.config().device_token, call.a1);
  if (!left) {
    if (left.error().signed_out()) shared.log_out();
    return std::unexpected(convert::error(messenger::MessengerError::from(left.error())));
  }
  // The revoked key stays out of the list, so a stale list cannot bring the device back.
  (void)messenger::own_devices::request_decision(*call.self->core, call.a1, false);
  call.self->core->post(messenger::commands::MarkStale{shared.config().user_id});
  std::vector<DeviceInfo> out;
  for (const auto& d : left->devices()) {
    out.push_back(DeviceInfo{.device_id = d.device_id(),
                             .name = d.name(),
                             .last_seen_ms = d.created_at_ms(),
                             .current = d.current()});
  }
  return out;
}

// Binds one of the account's devices; false when there was nothing to bind or the tamper
// watch flagged it.
std::expected<bool, MessengerError> body(Messenger_confirm_own_device& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto changed = messenger::own_devices::request_decision(*call.self->core, call.a1, true);
  if (!changed) return std::unexpected(convert::error(std::move(changed.error())));
  return *changed;
}

std::expected<std::vector<OwnDeviceTrust>, MessengerError> body(Messenger_own_device_trust& call) {
  messenger::Shared& shared = *call.self->shared;
  // This device is left out of the report, so its own key is not needed to tell it apart.
  std::expected<std::vector<messenger::own_devices::OwnTrust>, store::StoreError> report;
  {
    auto db = shared.db();
    report = messenger::own_devices::own_trust(*db, shared.config().user_id,
                                                shared.config().device_id, {});
  }
  if (!report) return std::unexpected(convert::error(messenger::MessengerError::from(report.error())));
  std::vector<OwnDeviceTrust> out;
  for (const auto& t : *report) {
    out.push_back(OwnDeviceTrust{.device_id = t.device_id, .trusted = t.bound, .suspected = t.suspected});
  }
  return out;
}

}  // namespace orlind::ffi::fn
