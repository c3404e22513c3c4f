// The account's own devices as the service lists them, asked for directly under this
// device's token; a refused token signs the messenger out as any other service call does.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/device_records.h"
#include "api/messenger_port.h"
#include "messenger/facade/account_service.h"

namespace orlind::ffi::fn {

std::expected<std::vector<DeviceInfo>, MessengerError> body(Messenger_list_devices& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  return api::device_infos(messenger::facade::list_devices(*call.self->core));
}

}  // namespace orlind::ffi::fn
