#include "net/routes/registry.h"

#include <mutex>
#include <shared_mutex>

#include "net/strategy/clean.h"

namespace orlind::net::routes {
namespace {
std::shared_mutex g_ids_mutex;
std::vector<std::pair<std::string, std::string>>& IDS() {
  static std::vector<std::pair<std::string, std::string>> ids;
  return ids;
}
std::shared_mutex g_revoked_mutex;
std::set<std::uint32_t>& REVOKED() {
  static std::set<std::uint32_t> r;
  return r;
}
}  // namespace

namespace registry {
void set(std::vector<std::pair<std::string, std::string>> ids) {
  for (auto& [id, url] : ids) url = strategy::clean(url);
  std::unique_lock lock(g_ids_mutex);
  IDS().swap(ids);
}
std::vector<std::pair<std::string, std::string>> get() {
  std::shared_lock lock(g_ids_mutex);
  return IDS();
}
}  // namespace registry

std::optional<std::string> pushed_id(std::string_view url) {
  const std::string c = strategy::clean(url);
  if (c.empty()) return std::nullopt;
  std::shared_lock lock(g_ids_mutex);
  for (const auto& [id, u] : IDS()) {
    if (u == c) return id;
  }
  return std::nullopt;
}

std::string public_name(std::string_view url) {
  if (auto id = pushed_id(url)) return *id;
  return std::string(url);
}

namespace revoked_global {
void add(const std::vector<std::uint32_t>& ids) {
  std::unique_lock lock(g_revoked_mutex);
  for (auto id : ids) {
    if (id != 0) REVOKED().insert(id);
  }
}
std::set<std::uint32_t> get() {
  std::shared_lock lock(g_revoked_mutex);
  return REVOKED();
}
bool contains(std::uint32_t id) {
  std::shared_lock lock(g_revoked_mutex);
  return REVOKED().count(id) != 0;
}
}  // namespace revoked_global

}  // namespace orlind::net::routes
