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

#include "messenger/messenger_error.h"
#include "profile.pb.h"
#include "store/store.h"

namespace orlind::messenger {

class Shared;

struct ProfilePhotoView {
  std::string photo_id{};  // 32 lowercase hex digits
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> thumbnail{};
  // Only when the photo's file is on this device as a regular file.
  std::optional<std::string> path{};
  std::int64_t added_at_ms = 0;

  bool operator==(const ProfilePhotoView&) const = default;
};

struct UserProfileView {
  std::string user_id{};
  std::optional<std::string> name{};
  std::optional<std::string> profile_name{};
  std::optional<std::string> phone{};
  std::optional<std::string> about{};
  std::optional<store::Bytes> avatar{};
  std::vector<ProfilePhotoView> photos{};
  std::int64_t updated_at_ms = 0;
  bool is_bot = false;
  // The picture shown is one this account chose for the user (the user published none).
  bool my_avatar = false;
  // This account chose a picture for the user, shown or not.
  bool has_my_avatar = false;

  bool operator==(const UserProfileView&) const = default;
};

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
