// The account's own devices from this device: approving a new one from its link code and
// revoking one at the service, which also takes it off the signed own-device list.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/device_records.h"
#include "api/messenger_port.h"
#include "messenger/facade/account_service.h"
#include "messenger/facade/devices.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

std::expected<std::uint32_t, MessengerError> body(Messenger_approve_link& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto id = messenger::facade::approve_link(*call.self->core, call.a1, call.a2);
  ORLIND_TRY_MAP(convert::error, std::move(id));
  return *id;
}

std::expected<std::vector<DeviceInfo>, MessengerError> body(Messenger_revoke_device& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  return api::device_infos(messenger::facade::revoke_device(*call.self->core, call.a1));
}

// Binds one of the account's devices; false when there was nothing to bind or the tamper
// watch flagged it.
std::expected<bool, MessengerError> body(Messenger_confirm_own_device& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto changed = messenger::facade::request_decision(*call.self->core, call.a1, true);
  ORLIND_TRY_MAP(convert::error, std::move(changed));
  return *changed;
}

std::expected<std::vector<OwnDeviceTrust>, MessengerError> body(Messenger_own_device_trust& call) {
  auto report = messenger::facade::own_device_trust(call.self->handle());
  ORLIND_TRY_MAP(convert::error, std::move(report));
  std::vector<OwnDeviceTrust> out;
  for (const auto& t : *report) {
    out.push_back(OwnDeviceTrust{.device_id = t.device_id, .trusted = t.bound, .suspected = t.suspected});
  }
  return out;
}

}  // namespace orlind::ffi::fn
