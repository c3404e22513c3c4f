// One entry of a new own profile photo list, apart from the replacing of the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orlind::messenger::profiles {

// An existing photo (its id in hexadecimal) or a new JPEG file, exactly one of the two.
struct PhotoInput {
  std::optional<std::string> photo_id{};
  std::optional<std::string> path{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> thumbnail{};
};

}  // namespace orlind::messenger::profiles
