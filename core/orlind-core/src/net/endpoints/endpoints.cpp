#include "net/endpoints/endpoints.h"

#include <algorithm>

#include "net/strategy/clean.h"

namespace orlind::net {

Endpoints::Endpoints(std::string_view primary, const std::vector<std::string>& others,
                     std::chrono::seconds retry_delay)
    : retry_delay_(retry_delay) {
  auto add = [this](std::string_view url) {
    std::string c = strategy::clean(url);
    if (!c.empty() && std::find(urls_.begin(), urls_.end(), c) == urls_.end()) {
      urls_.push_back(std::move(c));
    }
  };
  add(primary);
  for (const auto& u : others) add(u);
  if (urls_.empty()) urls_.emplace_back();
}

}  // namespace orlind::net
