#include "net/strategy/limiter.h"

#include "net/text.h"

namespace orlind::net::strategy {
namespace {
// Attempts to the same place count together whatever the request path.
std::string key_of(const PathSpec& p) {
  std::string k = p.tls ? "s|" : "p|";
  for (char c : p.host) k += text::ascii_lower(c);
  k += "|" + std::to_string(p.port) + "|";
  if (p.addr) k += p.addr->to_string();
  return k;
}
}  // namespace

Limiter::Limiter(unsigned max_attempts, std::chrono::seconds window, const util::Clock* clock)
    : max_(max_attempts), window_(window), clock_(clock ? *clock : util::system_clock()) {}

bool Limiter::admit(const PathSpec& path) {
  const auto now = clock_.monotonic();
  std::lock_guard lock(mutex_);
  // Forget places whose attempts are all out of the window, so the map stays small.
  for (auto it = recent_.begin(); it != recent_.end();) {
    auto& q = it->second;
    while (!q.empty() && now - q.front() >= window_) q.pop_front();
    it = q.empty() ? recent_.erase(it) : std::next(it);
  }
  auto& q = recent_[key_of(path)];
  if (q.size() >= max_) {
    if (q.empty()) recent_.erase(key_of(path));
    return false;
  }
  q.push_back(now);
  return true;
}

}  // namespace orlind::net::strategy
