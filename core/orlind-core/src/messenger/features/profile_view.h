// The read-only profile view of one user, or of the own account, built from what the store
// already holds: the contact row, the profile extra, the account's own bots and the photo
// files on disk. Nothing here reaches the network or writes; the caller holds the store
// lock for the whole build, so every read comes from one state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/profile_view_types.h"
#include "profile.pb.h"
#include "store/store.h"

namespace orlind::messenger {

class Shared;

// Who asks: the own account as the messenger was opened.
struct ProfileViewer {
  std::string user_id{};
  std::string phone{};
  bool bot_mode = false;
  std::filesystem::path media_root{};
};

// The view of `user_id`; the own view when it is absent, blank or the own id. A "g:" id is
// refused, and a user the store knows nothing of is not found.
std::expected<UserProfileView, MessengerError> user_profile_view(
    store::Store& store, const ProfileViewer& viewer, const std::optional<std::string>& user_id);

// The same for the messenger of `shared`, under its store lock for the whole build; on the
// caller's thread.
std::expected<UserProfileView, MessengerError> user_profile(
    Shared& shared, const std::optional<std::string>& user_id);

namespace profiles {

// One entry per photo, in order, with the path of each photo file found in `folder`.
std::vector<ProfilePhotoView> photos_view(
    const std::filesystem::path& folder,
    const google::protobuf::RepeatedPtrField<v1::ProfilePhoto>& photos);

}  // namespace profiles

}  // namespace orlind::messenger
