#include "net/dial/chosen.h"

#include <mutex>

#include "net/text.h"

namespace orlind::net::dial {

void ChosenPaths::pin(std::uint16_t port, PathSpec path) {
  std::unique_lock lock(mutex_);
  entries_.emplace_back(port, std::move(path));
}

std::optional<PathSpec> ChosenPaths::find(bool tls, std::string_view host,
                                          std::uint16_t port) const {
  std::shared_lock lock(mutex_);
  for (const auto& [p, path] : entries_) {
    if (p == port && path.tls == tls && text::ascii_iequals(path.host, host)) return path;
  }
  return std::nullopt;
}

std::vector<std::pair<std::uint16_t, PathSpec>> ChosenPaths::all() const {
  std::shared_lock lock(mutex_);
  return entries_;
}

void ChosenPaths::clear(bool tls, std::string_view host, std::uint16_t port) {
  std::unique_lock lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) {
    return e.first == port && e.second.tls == tls && text::ascii_iequals(e.second.host, host);
  });
}

}  // namespace orlind::net::dial
