// What the person chooses for a contact (a name, a picture), and asking a user's devices
// for the user's full profile.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "content.pb.h"
#include "messenger/bots/bots.h"
#include "messenger/messenger_error.h"
#include "messenger/outbound/outgoing_content.h"
#include "messenger/profile_stub.h"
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
namespace {

// Photo files are not fetched yet, so no photo has a local file to name.
std::vector<ProfilePhoto> photos_view(
    const google::protobuf::RepeatedPtrField<v1::ProfilePhoto>& photos) {
  std::vector<ProfilePhoto> out;
  out.reserve(static_cast<std::size_t>(photos.size()));
  for (const auto& p : photos) {
    ProfilePhoto v{};
    v.photo_id = util::to_hex(util::as_bytes(p.photo_id()));
    if (p.has_image()) {
      v.width = p.image().width();
      v.height = p.image().height();
    }
    if (!p.thumbnail().empty()) v.thumbnail = wire::Bytes(p.thumbnail().begin(), p.thumbnail().end());
    v.added_at_ms = p.added_at_ms();
    out.push_back(std::move(v));
  }
  return out;
}

std::optional<std::string> non_empty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}
std::optional<wire::Bytes> non_empty_bytes(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return wire::Bytes(s.begin(), s.end());
}

}  // namespace

std::expected<UserProfile, MessengerError> body(Messenger_user_profile& call) {
  messenger::Shared& shared = *call.self->shared;
  const std::string& own = shared.config().user_id;
  std::string id;
  if (call.a1) id = std::string(util::trim_white_space(*call.a1));
  if (id.starts_with("g:")) return std::unexpected(invalid("a group has no user profile"));
  auto db = shared.db();
  if (id.empty() || id == own) {
    auto mine = messenger::my_profile(*db);
    if (!mine) return std::unexpected(stored(mine.error()));
    const v1::ProfileUpdate p = mine->value_or(v1::ProfileUpdate());
    UserProfile out{};
    out.user_id = own;
    out.name = non_empty(p.display_name());
    out.profile_name = non_empty(p.display_name());
    out.phone = non_empty(std::string(util::trim_white_space(shared.config().phone)));
    out.about = non_empty(p.about());
    out.avatar = non_empty_bytes(p.avatar_jpeg());
    out.photos = photos_view(p.photos());
    out.profile_at_ms = p.updated_at_ms();
    out.is_bot = shared.bot();
    return out;
  }
  auto row = db->contact_row(id);
  if (!row) return std::unexpected(stored(row.error()));
  auto extra_bytes = db->profile_extra(id);
  if (!extra_bytes) return std::unexpected(stored(extra_bytes.error()));
  v1::ProfileUpdate extra;
  if (*extra_bytes &&
      !extra.ParseFromArray((*extra_bytes)->data(), static_cast<int>((*extra_bytes)->size())))
    return std::unexpected(stored(store::StoreError::corrupt("profile extra")));
  const bool known = row->phone || row->name || row->ab_name || row->profile_name ||
                     row->avatar || row->my_avatar || row->profile_at >= 1;
  if (!known) {
    bool any = false;
    auto scanned = db->scan_messages(
        id, [&](store::StoredMessage&&) -> std::expected<bool, store::StoreError> {
          any = true;
          return false;
        });
    if (!scanned) return std::unexpected(stored(scanned.error()));
    if (!any) return std::unexpected(convert::error(messenger::MessengerError::not_found()));
  }
  UserProfile out{};
  out.user_id = id;
  for (const auto* n : {&row->name, &row->ab_name, &row->profile_name}) {
    if (*n) {
      out.name = **n;
      break;
    }
  }
  out.profile_name = row->profile_name;
  out.phone = row->phone;
  out.about = non_empty(extra.about());
  if (const auto& shown = row->shown_avatar()) out.avatar = wire::Bytes(shown->begin(), shown->end());
  out.photos = photos_view(extra.photos());
  out.profile_at_ms = row->profile_at;
  auto bot = messenger::bots::is_known(*db, id);
  if (!bot) return std::unexpected(stored(bot.error()));
  out.is_bot = *bot;
  out.has_my_avatar = row->my_avatar.has_value();
  out.my_avatar = row->my_avatar.has_value() && !row->avatar.has_value();
  return out;
}

}  // namespace orlind::ffi::fn
