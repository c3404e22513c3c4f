// The account's own devices as the service lists them, asked for directly under this
// device's token; a refused token signs the messenger out as any other service call does.
#include "account/accounts_client.h"
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/messenger.h"
#include "messenger/shared.h"

namespace orlind::ffi::fn {

std::expected<std::vector<DeviceInfo>, MessengerError> body(Messenger_list_devices& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  messenger::Shared& shared = *call.self->shared;
  auto listed = account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
                    .list_devices(shared.config().device_token);
  if (!listed) {
    if (listed.error().signed_out()) shared.log_out();
    return std::unexpected(convert::error(messenger::MessengerError::from(listed.error())));
  }
  std::vector<DeviceInfo> out;
  out.reserve(static_cast<std::size_t>(listed->devices_size()));
  for (const auto& d : listed->devices()) {
    out.push_back(DeviceInfo{.device_id = d.device_id(),
                             .name = d.name(),
                             .last_seen_ms = d.created_at_ms(),
                             .current = d.current()});
  }
  return out;
}

}  // namespace orlind::ffi::fn
