// What taking over the stores of earlier registrations gave, apart from the takeover.
#pragma once

#include <cstdint>

namespace orlind::messenger::relogin {

// The chats that received new messages (counted per profile) and the new messages, summed.
struct Adopted {
  std::uint32_t chats = 0;
  std::uint32_t messages = 0;
  bool operator==(const Adopted&) const = default;
};

}  // namespace orlind::messenger::relogin
