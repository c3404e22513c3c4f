// The building blocks of profiles that several places share: where a user's photos lie on
// disk (a folder named by a keyed hash of the user id, one JPEG per photo), the cleaning of
// a profile a contact sent, and the per-contact extra record (about text and photos) with
// its comparison and the removal of photo files a new profile no longer names.
//
// Everything here but `prune` and `stored_extra` is pure; the caller holds the store lock
// for those two and for `user_dir`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "labels/labels.h"
#include "messenger/base/messenger_error.h"
#include "profile.pb.h"
#include "store/store.h"

namespace orlind::messenger::profiles {

inline constexpr std::string_view kPhotoFolderLabel = labels::keyed_hash_profile_photos;

// Lowercase, two digits a byte, no separators.
std::string hex(std::span<const std::uint8_t> bytes);
std::string hex(std::string_view bytes);
// Exactly 32 hexadecimal digits of either case once trimmed; none for anything else.
std::optional<std::string> unhex_id(std::string_view text);

// <media>/profiles/<hex of the keyed hash of the user id>; creates nothing.
std::filesystem::path user_dir(const std::filesystem::path& media, const store::Store& db,
                               std::string_view user_id);
// <folder>/<hex of the photo id>.jpg
std::filesystem::path photo_file(const std::filesystem::path& folder, std::string_view photo_id);

// Cleans a profile a contact sent, in place: name, small avatar, about text, photos and
// thumbnails within their limits, hidden controls gone, the attachment avatar dropped.
void sanitize(v1::ProfileUpdate& profile);
// One line of at most 140 characters without hidden controls.
std::string clean_about(std::string_view text);

// The contact's extra record; an empty profile when none is stored. A value that does not
// decode is the store's decode error "profile extra".
std::expected<v1::ProfileUpdate, store::StoreError> read_extra(store::Store& db,
                                                               std::string_view user_id);
std::expected<v1::ProfileUpdate, MessengerError> stored_extra(store::Store& db,
                                                              std::string_view user_id);
// The encoded extra (about and photos only), none when both are empty.
std::optional<std::string> extra_bytes(const v1::ProfileUpdate& profile);
// The about texts differ, or the (photo id, thumbnail) lists do, in order.
bool extra_differs(const v1::ProfileUpdate& a, const v1::ProfileUpdate& b);

using Photos = google::protobuf::RepeatedPtrField<v1::ProfilePhoto>;
// Deletes the files of the old photos whose ids the new list lacks; failures are ignored.
void prune(const std::filesystem::path& media, const store::Store& db, std::string_view user_id,
           const Photos& old_photos, const Photos& new_photos);

}  // namespace orlind::messenger::profiles
