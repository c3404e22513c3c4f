#pragma once
// Process-wide dialling state shared by every messenger of the process.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "util/clock.h"

namespace orlind::net::strategy {

// Raised by one at every adoption of a connection; a background return
// check ends when it changes.
inline std::atomic<std::uint64_t> GENERATION{0};

namespace name_ok {
// When the plain name of a cleaned URL last worked on a network.
void note(const std::optional<std::string>& network, const std::string& cleaned_url,
          util::MonoTime at);
std::optional<util::MonoTime> last(const std::optional<std::string>& network,
                                   const std::string& cleaned_url);
void clear();
}  // namespace name_ok

}  // namespace orlind::net::strategy
