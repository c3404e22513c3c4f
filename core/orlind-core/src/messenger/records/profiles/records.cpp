/*
 * Handles the part of a profile kept beside the contact row, its about text and photo list, and
 * the photo files on disk. The extra part is stored as a serialized ProfileUpdate with just those
 * two fields; extra_bytes writes that form and read_extra parses it. Photo files sit in one folder
 * per user, named by a keyed hash, and prune deletes those that a new list drops.
 */
#include "messenger/records/profiles/records.h"

#include <set>
#include <system_error>

#include "proto/profile_rules.h"
#include "store/store_error.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::profiles {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string hex(std::span<const std::uint8_t> bytes) {
  return util::to_hex(bytes);
}

std::string hex(std::string_view bytes) {
  return hex(bytes_of(bytes));
}

// Turns 32 hex digits, in either case and with white space around them allowed, into 16 raw bytes.
// The result is binary and may contain zero bytes, so use its size and not a terminator.
std::optional<std::string> unhex_id(std::string_view text) {
  const std::string_view t = util::trim_white_space(text);
  if (t.size() != 32) return std::nullopt;
  std::string out;
  out.reserve(16);
  for (std::size_t i = 0; i < t.size(); i += 2) {
    const int hi = digit_value(t[i]), lo = digit_value(t[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "a7" gives 10 << 4 | 7 = 167.
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

std::filesystem::path user_dir(const std::filesystem::path& media, const store::Store& db,
                               std::string_view user_id) {
  // The folder name comes from a hash keyed by the store, so the user id doesn't appear in the
  // path. A different key or label would lead to another folder, and existing photos would no
  // longer be found.
  const auto tag = db.keyed_hash(kPhotoFolderLabel, bytes_of(user_id));
  return media / "profiles" / hex(std::span<const std::uint8_t>(tag));
}

std::filesystem::path photo_file(const std::filesystem::path& folder, std::string_view photo_id) {
  // A photo id is raw bytes; as hex it can't bring a path separator into the file name.
  return folder / (hex(photo_id) + ".jpg");
}

void sanitize(v1::ProfileUpdate& profile) {
  proto::normalize_received_profile(profile);
}

std::string clean_about(std::string_view text) {
  return proto::clean_about(text);
}

std::expected<v1::ProfileUpdate, store::StoreError> read_extra(store::Store& db,
                                                               std::string_view user_id) {
  auto bytes = store::contacts(db).profile_extra(user_id);
  ORLIND_TRY(bytes);
  v1::ProfileUpdate out;
  // A contact without extra data yields an empty profile, so callers can compare and prune without
  // a special case.
  if (*bytes && !out.ParseFromArray((*bytes)->data(), static_cast<int>((*bytes)->size())))
    return std::unexpected(store::StoreError::corrupt("profile extra"));
  return out;
}

std::expected<v1::ProfileUpdate, MessengerError> stored_extra(store::Store& db,
                                                              std::string_view user_id) {
  auto extra = read_extra(db, user_id);
  ORLIND_TRY_MAP(MessengerError::from, extra);
  return std::move(*extra);
}

std::optional<std::string> extra_bytes(const v1::ProfileUpdate& profile) {
  // None stands for "no about text and no photos", which lets the caller pass no value instead of
  // an empty message.
  if (profile.about().empty() && profile.photos().empty()) return std::nullopt;
  v1::ProfileUpdate extra;
  extra.set_about(profile.about());
  *extra.mutable_photos() = profile.photos();
  return extra.SerializeAsString();
}

bool extra_differs(const v1::ProfileUpdate& a, const v1::ProfileUpdate& b) {
  if (a.about() != b.about() || a.photos_size() != b.photos_size()) return true;
  // Photos are compared by position, so the same photos in another order count as a change.
  for (int i = 0; i < a.photos_size(); ++i) {
    const auto &x = a.photos(i), &y = b.photos(i);
    if (x.photo_id() != y.photo_id() || x.thumbnail() != y.thumbnail()) return true;
  }
  return false;
}

// Goes by the old list, not by the folder's contents, so a file that the list doesn't name stays.
// With old photos A, B, C and new ones B, D, the files of A and C are removed; D is not fetched
// here.
void prune(const std::filesystem::path& media, const store::Store& db, std::string_view user_id,
           const Photos& old_photos, const Photos& new_photos) {
  std::set<std::string> kept;
  for (const auto& p : new_photos) kept.insert(p.photo_id());
  const auto folder = user_dir(media, db, user_id);
  for (const auto& p : old_photos) {
    if (kept.contains(p.photo_id())) continue;
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing. The result is ignored, so a
    // file already gone or one that can't be deleted doesn't stop the rest.
    std::filesystem::remove(photo_file(folder, p.photo_id()), ec);
  }
}

}  // namespace orlind::messenger::profiles
