// The own profile (name, avatar, about text) and the contact list.
#include "messenger/facade/profiles.h"

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

std::expected<std::optional<Profile>, MessengerError> body(Messenger_my_profile& call) {
  auto mine = messenger::facade::my_profile(call.self->handle());
  ORLIND_TRY_MAP(convert::error, std::move(mine));
  // There are two levels here: a failed read has already returned as an error, and an empty inner
  // value is a success without a profile.
  if (!*mine) return std::optional<Profile>();
  Profile out{.name = std::move((*mine)->name), .avatar = std::nullopt};
  const std::string& jpeg = (*mine)->avatar_jpeg;
  // An empty stored picture counts as no avatar, so out.avatar is never set to zero bytes.
  if (!jpeg.empty()) out.avatar = wire::Bytes(jpeg.begin(), jpeg.end());
  return out;
}

std::expected<Unit, MessengerError> body(Messenger_set_my_profile& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  std::optional<std::span<const std::uint8_t>> avatar;
  // The span borrows the bytes held in call.a1, which outlives the facade call below. With no
  // avatar in the argument the optional stays empty, which differs from a span of length zero.
  if (call.a1.avatar) avatar = std::span<const std::uint8_t>(*call.a1.avatar);
  return api::unit_answer(
      messenger::facade::set_my_profile(call.self->handle(), call.a1.name, avatar));
}

std::expected<Unit, MessengerError> body(Messenger_set_my_about& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  return api::unit_answer(messenger::facade::set_my_about(call.self->handle(), call.a1));
}

}  // namespace orlind::ffi::fn
