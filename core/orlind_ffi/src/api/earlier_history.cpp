// History that comes from outside this profile: earlier registrations of the account on this
// computer, taken over once, and the offer that the service holds for the account.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_handle.h"
#include "api/messenger_port.h"
#include "messenger/facade/history.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

std::expected<std::vector<std::uint32_t>, MessengerError> body(
    Messenger_adopt_earlier_profiles& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto adopted = messenger::facade::adopt_earlier_profiles(call.self->handle());
  ORLIND_TRY_MAP(convert::error, std::move(adopted));
  return std::vector<std::uint32_t>{adopted->chats, adopted->messages};
}

std::expected<bool, MessengerError> body(history_history_import_check& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto started = messenger::facade::history_import_check(call.self->handle());
  ORLIND_TRY_MAP(convert::error, std::move(started));
  return *started;
}

}  // namespace orlind::ffi::fn
