// What the person chooses for a contact (a name, a picture), a user's profile view from the
// store, and asking a user's devices for the user's full profile.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/facade/profiles.h"
#include "util/expected.h"

namespace orlind::ffi::fn {
namespace {

// Keeps absent apart from empty: no bytes give nullopt, zero bytes give a present span of size 0.
// The span borrows from `b`, so it must not outlive the call's argument.
std::optional<std::span<const std::uint8_t>> bytes_of(const std::optional<wire::Bytes>& b) {
  if (!b) return std::nullopt;
  return std::span<const std::uint8_t>(b->data(), b->size());
}

}  // namespace

std::expected<Unit, MessengerError> body(Messenger_set_peer_name& call) {
  std::optional<std::string_view> name;
  if (call.a2) name = *call.a2;
  return api::unit_answer(messenger::facade::set_peer_name(call.self->handle(), call.a1, name));
}

std::expected<Unit, MessengerError> body(Messenger_set_peer_avatar& call) {
  return api::unit_answer(
      messenger::facade::set_peer_avatar(call.self->handle(), call.a1, bytes_of(call.a2)));
}

// Sends at most one request per user on this handle. The closed check and the target lookup both
// come before the user is recorded, so a failure in either does not use up that user's single
// request.
std::expected<Unit, MessengerError> body(Messenger_refresh_profile& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto target = messenger::facade::profile_target(call.self->handle(), call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(target));
  {
    auto& asked = call.self->asked_profiles;
    // The lock covers only the set and is released before the request is made, so a slow request
    // does not hold up calls for other users.
    std::lock_guard lock(asked.mutex);
    // The set is keyed by the looked-up target, not by `a1`. Of two calls that reach the same
    // target, even at once, one inserts it and goes on; the other finds it there and answers
    // success without a request.
    if (!asked.users.insert(*target).second) return Unit{};
  }
  return api::unit_answer(messenger::facade::request_profile(call.self->handle(), *target));
}

}  // namespace orlind::ffi::fn

namespace orlind::ffi::fn {

std::expected<UserProfile, MessengerError> body(Messenger_user_profile& call) {
  auto view = messenger::facade::user_profile(call.self->handle(), call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(view));
  UserProfile out{
      .user_id = std::move(view->user_id),
      .name = std::move(view->name),
      .profile_name = std::move(view->profile_name),
      .phone = std::move(view->phone),
      .about = std::move(view->about),
      .avatar = std::nullopt,
      .photos = {},
      .profile_at_ms = view->updated_at_ms,
      .is_bot = view->is_bot,
      .my_avatar = view->my_avatar,
      .has_my_avatar = view->has_my_avatar,
  };
  // Stays nullopt when the view has no avatar, while a present but empty one becomes empty bytes.
  if (view->avatar) out.avatar = wire::Bytes(view->avatar->begin(), view->avatar->end());
  out.photos.reserve(view->photos.size());
  // The loop takes a non-const reference so that the ids and paths are moved out of the local
  // view, not copied.
  for (auto& p : view->photos) {
    ProfilePhoto photo{.photo_id = std::move(p.photo_id),
                       .width = p.width,
                       .height = p.height,
                       .thumbnail = std::nullopt,
                       .local_path = std::move(p.path),
                       .added_at_ms = p.added_at_ms};
    if (p.thumbnail) photo.thumbnail = wire::Bytes(p.thumbnail->begin(), p.thumbnail->end());
    out.photos.push_back(std::move(photo));
  }
  return out;
}

}  // namespace orlind::ffi::fn
