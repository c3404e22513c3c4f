// The own profile's ordered photo list: a requested order of kept and newly uploaded photos
// is merged into the stored own profile with the avatar bytes, in one transaction, and the
// photos that left the list are handed back so that their files and blobs can go.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "store/store.h"

namespace orlind::v1 {
class ProfilePhoto;
class ProfileUpdate;
}  // namespace orlind::v1

namespace orlind::messenger {

// One entry of the requested list: a photo the profile already holds, named by its
// `photo_id`, or (no id) the next of the uploaded photos.
struct ProfilePhotoInput {
  std::optional<std::string> photo_id;
};

// Saves the changed own profile and queues it for the peers, inside the transaction.
using SaveProfile = std::function<std::expected<void, MessengerError>(
    store::Store&, const std::string& own_user_id, const v1::ProfileUpdate&)>;

// None when the list and the avatar are unchanged (nothing is written); else the photos
// that left the list, in their old order. The caller holds the store lock.
std::expected<std::optional<std::vector<v1::ProfilePhoto>>, MessengerError> set_profile_photos(
    store::Store& store, const std::vector<v1::ProfilePhoto>& uploaded,
    const std::vector<ProfilePhotoInput>& requested, const std::string& avatar_jpeg,
    std::int64_t now_ms, const std::string& own_user_id, const SaveProfile& save);

// The blob ids of the photos that carry an image, in order.
std::vector<std::string> removed_blob_ids(const std::vector<v1::ProfilePhoto>& removed);

}  // namespace orlind::messenger
