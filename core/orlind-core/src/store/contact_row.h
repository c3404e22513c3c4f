#pragma once

// The opened form of one contacts row.

#include <cstdint>
#include <optional>
#include <string>

#include "store/keys.h"

namespace orlind::store {

struct ContactRow {
  std::string peer;
  std::optional<std::string> phone;
  std::optional<std::string> name;
  std::optional<std::string> ab_name;
  std::optional<std::string> profile_name;
  std::optional<Bytes> avatar;
  std::int64_t profile_at = 0;
  std::uint8_t link_speed = 0;
  std::int64_t bot_seen = 0;
  std::optional<Bytes> my_avatar;

  // The picture to show: the published one, else the one chosen for the contact.
  const std::optional<Bytes>& shown_avatar() const { return avatar ? avatar : my_avatar; }

  bool operator==(const ContactRow&) const = default;
};

}  // namespace orlind::store
