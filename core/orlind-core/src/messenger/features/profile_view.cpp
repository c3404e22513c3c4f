/*
 * Builds one user's profile view from stored records and the photo files on disk. user_profile
 * collects the viewer's details and holds the store while user_profile_view picks a path: the own
 * profile for a missing, blank or own id, an error for a group id, and the contact row for anyone
 * else. Both profile paths hand their photo list to photos_view, which looks on disk for each
 * file. The result holds its own values, so it can be used after the store is released.
 */
#include "messenger/features/profile_view.h"

#include <system_error>

#include "messenger/base/shared.h"
#include "messenger/records/bots/bots.h"
#include "messenger/records/profile_stub.h"
#include "messenger/records/profiles/records.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger {

namespace fs = std::filesystem;

namespace {

// An unset protobuf string reads as empty, so unset and empty both come out as absent and the
// view's reader has one case to test.
std::optional<std::string> non_empty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

std::optional<store::Bytes> non_empty_bytes(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return store::Bytes(s.begin(), s.end());
}

std::expected<UserProfileView, MessengerError> own_view(store::Store& store,
                                                        const ProfileViewer& viewer) {
  auto mine = my_profile(store);
  ORLIND_TRY_MAP(MessengerError::from, mine);
  // Before a profile is saved, a default message takes its place: the own view then has no name,
  // about text, avatar or photos, but it is still a view and not a not-found error.
  const v1::ProfileUpdate p = mine->value_or(v1::ProfileUpdate());
  return UserProfileView{
      .user_id = viewer.user_id,
      .name = non_empty(p.display_name()),
      .profile_name = non_empty(p.display_name()),
      .phone = non_empty(std::string(util::trim_white_space(viewer.phone))),
      .about = non_empty(p.about()),
      .avatar = non_empty_bytes(p.avatar_jpeg()),
      .photos = profiles::photos_view(
          profiles::user_dir(viewer.media_root, store, viewer.user_id), p.photos()),
      .updated_at_ms = p.updated_at_ms(),
      .is_bot = viewer.bot_mode,
  };
}

std::expected<UserProfileView, MessengerError> peer_view(store::Store& store,
                                                         const ProfileViewer& viewer,
                                                         const std::string& id) {
  auto row = store::contacts(store).row(id);
  ORLIND_TRY_MAP(MessengerError::from, row);
  auto bots = bots::known_bots(store);
  ORLIND_TRY_MAP(MessengerError::from, bots);
  std::optional<std::string> bot_name;
  bool is_bot = false;
  // A bot entry serves twice below: it makes the id known even when the contact row is blank, and
  // its name is the last choice for the shown name.
  for (const auto& b : *bots) {
    if (b.user_id != id) continue;
    is_bot = true;
    bot_name = non_empty(b.name);
    break;
  }
  // Getting a row is not enough to count as known; at least one of these fields must be set. The
  // message query runs only when all of them are blank, and asks for a single message because one
  // is proof enough.
  bool known = row->phone || row->name || row->ab_name || row->profile_name || row->my_avatar ||
               row->avatar || row->profile_at > 0 || is_bot;
  if (!known) {
    // Someone who only ever wrote is known by the chat alone.
    auto one = store::messages(store).page(id, store::SubFilter::any(), std::nullopt, 1);
    ORLIND_TRY_MAP(MessengerError::from, one);
    known = !one->empty();
  }
  if (!known) return std::unexpected(MessengerError::not_found());
  auto extra = profiles::read_extra(store, id);
  ORLIND_TRY_MAP(MessengerError::from, extra);

  // The two flags differ when both pictures are stored: has_my_avatar is then true and my_avatar
  // false. With only the row's my_avatar set, both are true.
  UserProfileView out{
      .user_id = id,
      .profile_name = row->profile_name,
      .phone = row->phone,
      .about = non_empty(extra->about()),
      .avatar = row->shown_avatar(),
      .photos = profiles::photos_view(profiles::user_dir(viewer.media_root, store, id),
                                      extra->photos()),
      .updated_at_ms = row->profile_at,
      .is_bot = is_bot,
      .my_avatar = row->my_avatar.has_value() && !row->avatar.has_value(),
      .has_my_avatar = row->my_avatar.has_value(),
  };
  // The first name that is set wins, so the order of this list is the priority. With name absent,
  // ab_name "A" and profile_name "B", the view shows "A" and still carries "B" in profile_name. If
  // none is set, the name stays absent.
  for (const auto* n : {&row->name, &row->ab_name, &row->profile_name, &bot_name}) {
    if (*n) {
      out.name = **n;
      break;
    }
  }
  return out;
}

}  // namespace

std::expected<UserProfileView, MessengerError> user_profile_view(
    store::Store& store, const ProfileViewer& viewer, const std::optional<std::string>& user_id) {
  const std::string id = user_id ? std::string(util::trim_white_space(*user_id)) : std::string();
  // Trimming comes first, so an id of blanks gives the own view and " g:7 " is still refused as a
  // group.
  if (id.empty() || id == viewer.user_id) return own_view(store, viewer);
  if (id.starts_with("g:"))
    return std::unexpected(MessengerError::invalid("a group has no user profile"));
  return peer_view(store, viewer, id);
}

namespace profiles {

std::vector<ProfilePhotoView> photos_view(
    const fs::path& folder, const google::protobuf::RepeatedPtrField<v1::ProfilePhoto>& photos) {
  std::vector<ProfilePhotoView> out;
  out.reserve(static_cast<std::size_t>(photos.size()));
  for (const auto& p : photos) {
    // Stored ids are raw bytes. The hex form given out here is the form fetch_photo takes back.
    ProfilePhotoView v{
        .photo_id = util::to_hex(util::as_bytes(p.photo_id())),
        .thumbnail = non_empty(p.thumbnail()),
        .added_at_ms = p.added_at_ms(),
    };
    if (p.has_image()) {
      v.width = p.image().width();
      v.height = p.image().height();
    }
    const fs::path file = profiles::photo_file(folder, p.photo_id());
    // With the error code passed in, a failed status call does not throw; it yields a type that is
    // not a regular file, and the path stays absent.
    std::error_code ec;
    // A missing or unreadable file is no error: the photo is fetched when wanted.
    if (fs::is_regular_file(fs::status(file, ec))) v.path = util::to_valid_utf8(file.string());
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace profiles

std::expected<UserProfileView, MessengerError> user_profile(
    Shared& shared, const std::optional<std::string>& user_id) {
  const auto& config = shared.config();
  const ProfileViewer viewer{.user_id = config.user_id,
                             .phone = config.phone,
                             .bot_mode = shared.bot(),
                             .media_root = shared.media_root()};
  auto db = shared.db();
  return user_profile_view(*db, viewer, user_id);
}

}  // namespace orlind::messenger
