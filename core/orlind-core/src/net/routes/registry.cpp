#include "net/routes/registry.h"

#include <mutex>

#include "net/strategy/clean.h"

namespace orlind::net::routes {

void Registry::set(std::vector<std::pair<std::string, std::string>> ids) {
  for (auto& [id, url] : ids) url = strategy::clean(url);
  std::unique_lock lock(mutex_);
  ids_.swap(ids);
}

std::vector<std::pair<std::string, std::string>> Registry::get() const {
  std::shared_lock lock(mutex_);
  return ids_;
}

std::optional<std::string> Registry::pushed_id(std::string_view url) const {
  const std::string c = strategy::clean(url);
  if (c.empty()) return std::nullopt;
  std::shared_lock lock(mutex_);
  for (const auto& [id, u] : ids_) {
    if (u == c) return id;
  }
  return std::nullopt;
}

std::string Registry::public_name(std::string_view url) const {
  if (auto id = pushed_id(url)) return *id;
  return std::string(url);
}

void RevokedIds::add(const std::vector<std::uint32_t>& ids) {
  std::unique_lock lock(mutex_);
  for (auto id : ids) {
    if (id != 0) ids_.insert(id);
  }
}

std::set<std::uint32_t> RevokedIds::get() const {
  std::shared_lock lock(mutex_);
  return ids_;
}

bool RevokedIds::contains(std::uint32_t id) const {
  std::shared_lock lock(mutex_);
  return ids_.count(id) != 0;
}

}  // namespace orlind::net::routes
