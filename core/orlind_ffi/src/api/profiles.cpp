// The own profile (name, avatar, about text) and the contact list.
#include <algorithm>

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/messenger_error.h"
#include "messenger/own_profile.h"
#include "messenger/profile_stub.h"
#include "messenger/shared.h"
#include "util/utf8.h"

namespace orlind::ffi::fn {
namespace {

constexpr std::size_t kNameChars = 64;
constexpr std::size_t kAvatarMin = 4;
constexpr std::size_t kAvatarMax = 49'152;

MessengerError invalid(std::string text) {
  return convert::error(messenger::MessengerError::invalid(std::move(text)));
}
MessengerError stored(const store::StoreError& e) {
  return convert::error(messenger::MessengerError::from(e));
}

bool jpeg_avatar(const wire::Bytes& b) {
  return b.size() >= kAvatarMin && b.size() <= kAvatarMax && b[0] == 0xFF && b[1] == 0xD8 &&
         b[2] == 0xFF;
}

// Strictly later than the stored profile's time, also when the clock went back.
std::int64_t next_profile_time(const std::optional<v1::ProfileUpdate>& stored, std::int64_t now) {
  return std::max(now, stored ? stored->updated_at_ms() + 1 : std::int64_t{1});
}

}  // namespace

std::expected<std::optional<Profile>, MessengerError> body(Messenger_my_profile& call) {
  std::expected<std::optional<v1::ProfileUpdate>, store::StoreError> mine;
  {
    auto db = call.self->shared->db();
    mine = messenger::my_profile(*db);
  }
  if (!mine) return std::unexpected(stored(mine.error()));
  if (!*mine) return std::optional<Profile>();
  Profile out{.name = (*mine)->display_name(), .avatar = std::nullopt};
  const std::string& jpeg = (*mine)->avatar_jpeg();
  if (!jpeg.empty()) out.avatar = wire::Bytes(jpeg.begin(), jpeg.end());
  return out;
}

std::expected<Unit, MessengerError> body(Messenger_set_my_profile& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  messenger::Shared& shared = *call.self->shared;
  const std::string name(util::cut_chars(util::trim_white_space(call.a1.name), kNameChars));
  if (name.empty()) return std::unexpected(invalid("name is empty"));
  std::string avatar;
  if (call.a1.avatar && !call.a1.avatar->empty()) {
    if (!jpeg_avatar(*call.a1.avatar))
      return std::unexpected(invalid("avatar must be a JPEG of at most 48 KiB"));
    avatar.assign(call.a1.avatar->begin(), call.a1.avatar->end());
  }
  const std::string phone(util::trim_white_space(shared.config().phone));
  const std::string& own = shared.config().user_id;
  std::optional<messenger::MessengerError> refused;
  std::expected<void, store::StoreError> done;
  {
    auto db = shared.db();
    done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto mine = messenger::my_profile(s);
      if (!mine) return std::unexpected(mine.error());
      if (*mine && (*mine)->photos_size() > 0 && (*mine)->avatar_jpeg() != avatar) {
        refused = messenger::MessengerError::invalid(
            "with profile photos the avatar changes through set_my_profile_photos");
        return {};
      }
      const bool changed = !*mine || (*mine)->display_name() != name ||
                           (*mine)->avatar_jpeg() != avatar;
      if (!changed) return {};
      v1::ProfileUpdate next;
      next.set_display_name(name);
      next.set_phone_number(phone);
      next.set_avatar_jpeg(avatar);
      next.set_updated_at_ms(next_profile_time(*mine, shared.now_ms()));
      if (*mine) {
        next.set_about((*mine)->about());
        *next.mutable_photos() = (*mine)->photos();
      }
      return messenger::profiles::save_and_publish(s, own, next);
    });
  }
  if (!done) return std::unexpected(stored(done.error()));
  if (refused) return std::unexpected(convert::error(std::move(*refused)));
  if (call.self->core) call.self->core->wake();
  return Unit{};
}

std::expected<Unit, MessengerError> body(Messenger_set_my_about& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  messenger::Shared& shared = *call.self->shared;
  const std::string about = messenger::profiles::clean_about(call.a1);
  const std::string& own = shared.config().user_id;
  bool missing = false, changed = false;
  std::expected<void, store::StoreError> done;
  {
    auto db = shared.db();
    done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto mine = messenger::my_profile(s);
      if (!mine) return std::unexpected(mine.error());
      if (!*mine) {
        missing = true;
        return {};
      }
      if ((*mine)->about() == about) return {};
      v1::ProfileUpdate next = **mine;
      next.set_about(about);
      next.set_updated_at_ms(next_profile_time(*mine, shared.now_ms()));
      changed = true;
      return messenger::profiles::save_and_publish(s, own, next);
    });
  }
  if (!done) return std::unexpected(stored(done.error()));
  if (missing) return std::unexpected(invalid("set a profile name first"));
  if (changed) {
    shared.emit(messenger::events::ChatChanged{own});
    if (call.self->core) call.self->core->wake();
  }
  return Unit{};
}

}  // namespace orlind::ffi::fn
