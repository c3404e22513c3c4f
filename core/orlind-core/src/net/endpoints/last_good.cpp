#include "net/endpoints/last_good.h"

#include <algorithm>

namespace orlind::net::endpoints {

void LastGood::set(std::string_view first, std::string_view good) {
  std::lock_guard lock(mutex_);
  std::erase_if(pairs_, [&](const auto& p) { return p.first == first; });
  if (good != first) pairs_.emplace_back(first, good);
}

std::optional<std::string> LastGood::get(std::string_view first) const {
  std::lock_guard lock(mutex_);
  auto it =
      std::find_if(pairs_.begin(), pairs_.end(), [&](const auto& p) { return p.first == first; });
  if (it == pairs_.end()) return std::nullopt;
  return it->second;
}

}  // namespace orlind::net::endpoints
