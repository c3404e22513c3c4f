// What one discovery over the address book gives back, apart from the discovery: the
// contact screens read it and need no more.
#pragma once

#include <cstdint>
#include <vector>

#include "messenger/base/values/listed_contact.h"

namespace orlind::messenger::address_book {

struct Sync {
  std::vector<contacts::ListedContact> contacts;
  std::uint32_t pending_count = 0;
};

}  // namespace orlind::messenger::address_book
