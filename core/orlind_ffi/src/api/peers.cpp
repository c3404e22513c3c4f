// What the person chooses for a contact (a name, a picture), a user's profile view from the
// store, and asking a user's devices for the user's full profile.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "content.pb.h"
#include "messenger/messenger_error.h"
#include "messenger/outbound/outgoing_content.h"
#include "messenger/profile_stub.h"
#include "messenger/profile_view.h"
#include "messenger/shared.h"
#include "util/encoding.h"
#include "util/utf8.h"

namespace orlind::ffi::fn {
namespace {

constexpr std::size_t kPictureMin = 4;
constexpr std::size_t kPictureMax = 49'152;

MessengerError invalid(std::string text) {
  return convert::error(messenger::MessengerError::invalid(std::move(text)));
}
MessengerError stored(const store::StoreError& e) {
  return convert::error(messenger::MessengerError::from(e));
}

}  // namespace

std::expected<Unit, MessengerError> body(Messenger_set_peer_name& call) {
  if (call.a1.empty()) return std::unexpected(invalid("peer_user_id is empty"));
  messenger::Shared& shared = *call.self->shared;
  std::optional<std::string_view> name;
  if (call.a2) name = *call.a2;
  {
    auto db = shared.db();
    if (auto r = db->set_peer_name(call.a1, name); !r) return std::unexpected(stored(r.error()));
  }
  shared.emit(messenger::events::ChatChanged{call.a1});
  return Unit{};
}

std::expected<Unit, MessengerError> body(Messenger_set_peer_avatar& call) {
  messenger::Shared& shared = *call.self->shared;
  const std::string peer(util::trim_white_space(call.a1));
  if (peer.empty() || peer.starts_with("g:") || peer == shared.config().user_id)
    return std::unexpected(invalid("not a peer"));
  std::optional<std::span<const std::uint8_t>> picture;
  if (call.a2 && !call.a2->empty()) {
    const auto& p = *call.a2;
    if (p.size() < kPictureMin || p.size() > kPictureMax || p[0] != 0xFF || p[1] != 0xD8 ||
        p[2] != 0xFF)
      return std::unexpected(invalid("the picture must be a JPEG of at most 48 KB"));
    picture = std::span<const std::uint8_t>(p.data(), p.size());
  }
  {
    auto db = shared.db();
    if (auto r = db->set_custom_avatar(peer, picture); !r)
      return std::unexpected(stored(r.error()));
  }
  shared.emit(messenger::events::ChatChanged{peer});
  return Unit{};
}

std::expected<Unit, MessengerError> body(Messenger_refresh_profile& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  messenger::Shared& shared = *call.self->shared;
  const std::string& own = shared.config().user_id;
  std::string target;
  if (call.a1) target = std::string(util::trim_white_space(*call.a1));
  if (target.empty()) target = own;
  if (target.starts_with("g:")) return std::unexpected(invalid("a group has no user profile"));
  {
    auto& asked = call.self->asked_profiles;
    std::lock_guard lock(asked.mutex);
    if (!asked.users.insert(target).second) return Unit{};
  }
  {
    auto db = shared.db();
    std::int64_t known = 0;
    if (target == own) {
      auto mine = messenger::my_profile(*db);
      if (!mine) return std::unexpected(stored(mine.error()));
      if (*mine) known = (*mine)->updated_at_ms();
    } else {
      auto row = db->contact_row(target);
      if (!row) return std::unexpected(stored(row.error()));
      known = row->profile_at;
    }
    v1::Content content;
    content.mutable_profile_request()->set_have_updated_at_ms(known);
    if (auto r = db->insert_outbox(
            std::nullopt, messenger::outbound::outbox_item(target, content, false, false), false);
        !r)
      return std::unexpected(stored(r.error()));
  }
  if (call.self->core) call.self->core->wake();
  return Unit{};
}

}  // namespace orlind::ffi::fn

namespace orlind::ffi::fn {

std::expected<UserProfile, MessengerError> body(Messenger_user_profile& call) {
  auto view = messenger::user_profile(*call.self->shared, call.a1);
  if (!view) return std::unexpected(convert::error(std::move(view.error())));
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
  if (view->avatar) out.avatar = wire::Bytes(view->avatar->begin(), view->avatar->end());
  out.photos.reserve(view->photos.size());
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
