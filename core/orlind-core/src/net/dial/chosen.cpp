#include "net/dial/chosen.h"

#include <mutex>
#include <shared_mutex>

#include "net/text.h"

namespace orlind::net::dial {
namespace {
std::shared_mutex g_mutex;
std::vector<std::pair<std::uint16_t, PathSpec>>& CHOSEN() {
  static std::vector<std::pair<std::uint16_t, PathSpec>> c;
  return c;
}
}  // namespace

namespace chosen {
void pin(std::uint16_t port, PathSpec path) {
  std::unique_lock lock(g_mutex);
  CHOSEN().emplace_back(port, std::move(path));
}

std::optional<PathSpec> find(bool tls, std::string_view host, std::uint16_t port) {
  std::shared_lock lock(g_mutex);
  for (const auto& [p, path] : CHOSEN()) {
    if (p == port && path.tls == tls && text::ascii_iequals(path.host, host)) return path;
  }
  return std::nullopt;
}

std::vector<std::pair<std::uint16_t, PathSpec>> all() {
  std::shared_lock lock(g_mutex);
  return CHOSEN();
}
}  // namespace chosen

void clear_chosen(bool tls, std::string_view host, std::uint16_t port) {
  std::unique_lock lock(g_mutex);
  std::erase_if(CHOSEN(), [&](const auto& e) {
    return e.first == port && e.second.tls == tls && text::ascii_iequals(e.second.host, host);
  });
}

}  // namespace orlind::net::dial
