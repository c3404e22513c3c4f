#include "net/strategy/state.h"

namespace orlind::net::strategy {

void NameOk::note(const std::optional<std::string>& network, const std::string& cleaned_url,
                  util::MonoTime at) {
  std::lock_guard lock(mutex_);
  seen_[{network, cleaned_url}] = at;
}

std::optional<util::MonoTime> NameOk::last(const std::optional<std::string>& network,
                                           const std::string& cleaned_url) const {
  std::lock_guard lock(mutex_);
  auto it = seen_.find({network, cleaned_url});
  if (it == seen_.end()) return std::nullopt;
  return it->second;
}

void NameOk::clear() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

}  // namespace orlind::net::strategy
