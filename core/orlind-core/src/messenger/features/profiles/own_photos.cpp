/*
 * Fetches single profile photos into local files and replaces the account's own photo list.
 * fetch_photo looks the photo up in the stored profile, downloads it if the file is missing, then
 * looks it up again before giving out the path. set_own_photos checks every input first, then
 * writes and uploads the new files, and only then commits the list through set_profile_photos.
 * What an attempt has created is recorded in a Made value, which clean_up uses to undo a failed
 * one. The store is locked only for short reads and the commit, while the update or fetch lock
 * spans the transfers.
 */
#include "messenger/features/profiles/own_photos.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>

#include "account/attachments_client.h"
#include "crypto/random.h"
#include "messenger/base/shared.h"
#include "messenger/features/own_profile.h"
#include "messenger/features/profile_photos.h"
#include "messenger/features/profiles/transfer.h"
#include "messenger/records/profile_stub.h"
#include "messenger/records/profiles/records.h"
#include "proto/profile_rules.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::profiles {
namespace fs = std::filesystem;

namespace {

// In bytes. A thumbnail above this size, or one that does not look like a JPEG, is dropped without
// an error and the photo is saved without it.
constexpr std::size_t kThumbnailMax = 512;

MessengerError invalid(std::string text) {
  return MessengerError::invalid(std::move(text));
}

// Only a view: the string must outlive the span and stay unchanged while it is used.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A checked input: a photo the profile holds (`kept`), or a new one.
struct Entry {
  // Decides which kind the entry is. When set, it holds the raw id and the fields below stay empty
  // or zero.
  std::optional<std::string> kept;
  std::string photo_id;  // new: 16 fresh random bytes
  std::string jpeg;
  std::string thumbnail;
  std::uint32_t width = 0, height = 0;
};

std::expected<std::string, MessengerError> read_photo_file(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::unexpected(invalid("the photo file cannot be read"));
  const auto bad = [] { return invalid("a profile photo must be a JPEG of at most 2 MiB"); };
  // The size is tested before anything is read, so an empty or oversized file is refused without
  // allocating the buffer.
  if (size == 0 || size > kMaxPhotoBytes) return std::unexpected(bad());
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(invalid("the photo file cannot be read"));
  std::string data;
  // One byte more than the limit is asked for, so a file that grew after the size check shows up
  // as too long instead of being cut to a valid length.
  data.resize(kMaxPhotoBytes + 1);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  // Reaching the end of the file early is the normal case and sets only the fail and end bits, so
  // just the bad bit counts as a read error. gcount then gives the true length.
  if (in.bad()) return std::unexpected(invalid("the photo file cannot be read"));
  data.resize(static_cast<std::size_t>(in.gcount()));
  if (data.size() > kMaxPhotoBytes || !looks_like_jpeg(data)) return std::unexpected(bad());
  return data;
}

std::expected<std::vector<Entry>, MessengerError> check_inputs(
    const std::vector<PhotoInput>& inputs, const v1::ProfileUpdate& mine) {
  std::vector<Entry> out;
  std::set<std::string> listed;
  for (const auto& in : inputs) {
    // Equal means both are set or neither is, and both cases are refused.
    if (in.photo_id.has_value() == in.path.has_value())
      return std::unexpected(invalid("each photo is either kept (photo_id) or a new file (path)"));
    Entry e;
    if (in.photo_id) {
      auto id = unhex_id(*in.photo_id);
      if (!id) return std::unexpected(invalid("photo_id must be 32 hex characters"));
      // The stored ids are raw bytes, so the comparison uses the decoded id. A kept photo must
      // already be in the own profile; this call cannot bring back one that has left it.
      const bool held = std::any_of(mine.photos().begin(), mine.photos().end(),
                                    [&](const v1::ProfilePhoto& p) { return p.photo_id() == *id; });
      if (!held) return std::unexpected(MessengerError::not_found());
      if (!listed.insert(*id).second) return std::unexpected(invalid("a photo is listed twice"));
      e.kept = std::move(*id);
    } else {
      auto jpeg = read_photo_file(*in.path);
      ORLIND_TRY(std::move(jpeg));
      e.jpeg = std::move(*jpeg);
      if (in.thumbnail && in.thumbnail->size() <= kThumbnailMax && looks_like_jpeg(*in.thumbnail))
        e.thumbnail = *in.thumbnail;
      // 16 bytes matches the 32 hex characters that fetch_photo expects. The id also names the
      // local file, so a new photo gets a file of its own.
      const auto id = crypto::random_bytes(16);
      e.photo_id.assign(id.begin(), id.end());
      e.width = in.width;
      e.height = in.height;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// What one attempt has produced so far. The files and blobs are what clean_up takes back on
// failure; the photos are what the commit puts into the profile, in input order.
struct Made {
  std::vector<fs::path> files;
  std::vector<std::string> blobs;
  std::vector<v1::ProfilePhoto> photos;
};

// Removal errors are ignored, as the caller is already returning the error that matters. The blob
// ids are moved out, so made must not be used for them afterwards.
void clean_up(Shared& shared, PhotoState& photos, Made& made) {
  std::error_code ec;
  for (const auto& f : made.files) fs::remove(f, ec);
  delete_blobs_later(shared, photos, std::move(made.blobs));
}

std::expected<void, MessengerError> write_and_upload(
    Shared& shared, const fs::path& folder, const std::vector<Entry>& entries,
    const account::attachments::AttachmentsClient& client, std::int64_t now_ms, Made& made) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec))
    return std::unexpected(invalid("the media folder cannot be written"));
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  fs::permissions(folder.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
  for (const auto& e : entries) {
    // Kept photos already have their file and blob, so a list that is only reordered uploads
    // nothing.
    if (e.kept) continue;
    const fs::path target = photo_file(folder, e.photo_id);
    fs::path part = target;
    // The bytes go to a side file that is renamed when complete, so a reader that finds the target
    // name never sees a half-written photo.
    part.replace_extension(".part");
    if (!write_private(part, bytes_of(e.jpeg))) {
      fs::remove(part, ec);
      return std::unexpected(invalid("the media folder cannot be written"));
    }
    fs::rename(part, target, ec);
    if (ec) {
      fs::remove(part, ec);
      return std::unexpected(invalid("the media folder cannot be written"));
    }
    // Recorded before the upload, so that a failed upload still gets its file removed by clean_up.
    // The blob id can only follow once the upload has returned it.
    made.files.push_back(target);
    auto up = upload(shared, client, target, static_cast<std::int32_t>(e.width),
                     static_cast<std::int32_t>(e.height));
    ORLIND_TRY(std::move(up));
    made.blobs.push_back(up->image.blob_id());
    v1::ProfilePhoto p;
    p.set_photo_id(e.photo_id);
    p.set_thumbnail(e.thumbnail);
    *p.mutable_image() = std::move(up->image);
    p.set_added_at_ms(now_ms);
    p.set_expires_at_ms(up->expires_at_ms);
    made.photos.push_back(std::move(p));
  }
  return {};
}

std::optional<v1::ProfilePhoto> find_photo(const Photos& photos, const std::string& id) {
  for (const auto& p : photos)
    if (p.photo_id() == id) return p;
  return std::nullopt;
}

// The photo and its file path, under the store lock.
std::expected<std::pair<v1::ProfilePhoto, fs::path>, MessengerError> look_up(
    Shared& shared, const std::string& user, const std::string& id) {
  // The lock lasts until the return, so the list and the folder come from one state. The result is
  // a copy and stays valid after the store is released.
  auto db = shared.db();
  v1::ProfileUpdate listed;
  if (user == shared.config().user_id) {
    auto mine = my_profile(*db);
    ORLIND_TRY_MAP(MessengerError::from, mine);
    if (*mine) listed = std::move(**mine);
  } else {
    auto extra = stored_extra(*db, user);
    ORLIND_TRY(std::move(extra));
    listed = std::move(*extra);
  }
  auto photo = find_photo(listed.photos(), id);
  if (!photo) return std::unexpected(MessengerError::not_found());
  return std::pair{std::move(*photo),
                   photo_file(user_dir(shared.media_root(), *db, user), id)};
}

// The link itself is examined, not its target, so a symbolic link at the photo's path counts as a
// missing file.
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

}  // namespace

std::expected<std::string, MessengerError> fetch_photo(Shared& shared, PhotoState& photos,
                                                       const std::optional<std::string>& user_id,
                                                       const std::string& photo_id) {
  std::string user = user_id ? std::string(util::trim_white_space(*user_id)) : std::string();
  if (user.empty()) user = shared.config().user_id;
  auto id = unhex_id(photo_id);
  if (!id) return std::unexpected(invalid("photo_id must be 32 hex characters"));
  // Held from the lookup to the end. A second caller for the same photo waits here, then finds the
  // finished file and returns it without another download.
  std::lock_guard fetch(photos.fetch);
  auto found = look_up(shared, user, *id);
  ORLIND_TRY(std::move(found));
  const fs::path path = found->second;
  if (regular_file(path)) return util::to_valid_utf8(path.string());
  ORLIND_TRY(download(shared, found->first, path));
  // The store is not locked during the download, so the photo can leave the list meanwhile. The
  // second lookup catches that, and the file just written is removed again.
  if (auto again = look_up(shared, user, *id); !again) {
    // The profile changed while the photo came in: it is no one's photo any more.
    std::error_code ec;
    fs::remove(path, ec);
    if (again.error().kind == MessengerErrorKind::not_found)
      return std::unexpected(MessengerError::not_found());
    return std::unexpected(std::move(again.error()));
  }
  return util::to_valid_utf8(path.string());
}

std::expected<void, MessengerError> set_own_photos(Shared& shared, PhotoState& photos,
                                                   const std::function<void()>& wake,
                                                   const std::vector<PhotoInput>& inputs,
                                                   const std::optional<std::string>& avatar_in) {
  if (inputs.size() > kMaxOwnPhotos) return std::unexpected(invalid("at most 10 profile photos"));
  std::string avatar;
  // With no inputs the avatar argument is ignored and an empty avatar is passed on with the empty
  // list.
  if (!inputs.empty()) {
    if (!avatar_in || avatar_in->empty())
      return std::unexpected(invalid("the avatar is required with photos"));
    if (!proto::avatar_jpeg_acceptable(*avatar_in))
      return std::unexpected(invalid("avatar must be a JPEG of at most 48 KiB"));
    avatar = *avatar_in;
  }
  const std::string own = shared.config().user_id;
  std::optional<v1::ProfileUpdate> mine;
  {
    auto db = shared.db();
    auto read = my_profile(*db);
    ORLIND_TRY_MAP(MessengerError::from, read);
    mine = std::move(*read);
  }
  if (!mine) return std::unexpected(invalid("set a profile name first"));
  auto entries = check_inputs(inputs, *mine);
  ORLIND_TRY(std::move(entries));

  // Taken before the first upload and held to the end, so a refresher pass cannot run between the
  // uploads and the commit. The store is locked inside it in short blocks, which keeps the lock
  // order.
  std::lock_guard update(photos.update);
  fs::path folder;
  {
    auto db = shared.db();
    folder = user_dir(shared.media_root(), *db, own);
  }
  const account::attachments::AttachmentsClient client(shared.server_url(), shared.dial_state());
  const std::int64_t now_ms = shared.now_ms();
  Made made;
  if (auto w = write_and_upload(shared, folder, *entries, client, now_ms, made); !w) {
    clean_up(shared, photos, made);
    return std::unexpected(std::move(w.error()));
  }

  std::vector<ProfilePhotoInput> order;
  // A new photo becomes an entry without an id, and the commit fills such entries from made.photos
  // in turn. Inputs new A, kept B, new C give the order none, B, none with the photos A and C, so
  // write_and_upload must keep the input order.
  for (const auto& e : *entries) order.push_back({.photo_id = e.kept});
  const SaveProfile save = [](store::Store& s, const std::string& user,
                              const v1::ProfileUpdate& p) -> std::expected<void, MessengerError> {
    // The callback receives a const profile, so save_and_publish is given a copy of its own.
    v1::ProfileUpdate sent = p;
    auto r = save_and_publish(s, user, sent);
    ORLIND_TRY_MAP(MessengerError::from, r);
    return {};
  };
  std::expected<std::optional<std::vector<v1::ProfilePhoto>>, MessengerError> removed =
      std::nullopt;
  {
    auto db = shared.db();
    removed = set_profile_photos(*db, made.photos, order, avatar, now_ms, own, save);
  }
  if (!removed) {
    clean_up(shared, photos, made);
    return std::unexpected(std::move(removed.error()));
  }
  // Nothing changed, so there is no event and no wake-up.
  if (!*removed) return {};
  std::error_code ec;
  // Old files and blobs go only after the commit has succeeded; removed earlier, a failed commit
  // would leave the profile listing photos that are gone.
  for (const auto& p : **removed) fs::remove(photo_file(folder, p.photo_id()), ec);
  delete_blobs_later(shared, photos, removed_blob_ids(**removed));
  shared.emit(events::ChatChanged{own});
  if (wake) wake();
  return {};
}

}  // namespace orlind::messenger::profiles
