// A user's profile as the view shows it, apart from the store reads that build it: the
// profile screens read these and need no more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/keys.h"

namespace orlind::messenger {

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

}  // namespace orlind::messenger
