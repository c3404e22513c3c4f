// One entry of the person's contact list as the contact screens show it, apart from the
// list's reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlind::messenger::contacts {

struct ListedContact {
  std::string user_id;
  std::optional<std::string> phone;
  // The name the person set, else the address-book name, else the profile name; an empty
  // text set by the person counts and hides the others.
  std::optional<std::string> name;
  std::optional<std::vector<std::uint8_t>> avatar;
};

}  // namespace orlind::messenger::contacts
