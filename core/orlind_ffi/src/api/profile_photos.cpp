// The own profile photos and fetching a user's photo into its local file; the work is the
// core's (messenger/profiles/own_photos.h). A rejected device token also stops the engine.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/facade/profiles.h"
#include "util/expected.h"

namespace orlind::ffi::fn {
namespace {

// An absent value stays absent, while present but empty bytes become an empty string, so the two
// remain distinct. The bytes are copied as they are, with no check of their encoding.
std::optional<std::string> text_of(const std::optional<wire::Bytes>& b) {
  if (!b) return std::nullopt;
  return std::string(b->begin(), b->end());
}

}  // namespace

std::expected<std::string, MessengerError> body(Messenger_fetch_profile_photo& call) {
  auto got = messenger::facade::fetch_profile_photo(call.self->handle(), *call.self->photos,
                                                    call.a1, call.a2);
  ORLIND_TRY_MAP(convert::error, std::move(got));
  return std::move(*got);
}

std::expected<UserProfile, MessengerError> body(Messenger_set_my_profile_photos& call) {
  // Tested before the inputs are built, so a closed messenger is refused without copying the list.
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  std::vector<messenger::profiles::PhotoInput> inputs;
  inputs.reserve(call.a1.size());
  for (auto& in : call.a1)
    inputs.push_back({.photo_id = in.photo_id,
                      .path = in.path,
                      .width = in.width,
                      .height = in.height,
                      .thumbnail = text_of(in.thumbnail)});
  auto done = messenger::facade::set_own_photos(call.self->handle(), *call.self->photos, inputs,
                                                text_of(call.a2));
  ORLIND_TRY_MAP(convert::error, std::move(done));
  // The answer is the own profile, read again after the change through the user-profile body with
  // no a1 given. call.self is moved into that call, so nothing below this line may use it.
  Messenger_user_profile own{.self = std::move(call.self), .a1 = std::nullopt};
  return body(own);
}

}  // namespace orlind::ffi::fn
