// The process-wide memory of which base URL last answered, per first candidate.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orlind::account::accounts {

// Forgets what was remembered for `first` and remembers `good`, unless it is `first` itself.
void set_last_good(std::string_view first, std::string_view good);

// What was remembered for `first`, if anything.
std::optional<std::string> last_good(std::string_view first);

}  // namespace orlind::account::accounts
