#include "net/endpoints/endpoints.h"

#include <algorithm>

#include "net/routes/registry.h"
#include "net/strategy/clean.h"

namespace orlind::net {
namespace {
void add_clean(std::vector<std::string>& out, std::string_view url) {
  std::string c = strategy::clean(url);
  if (!c.empty() && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
}
}  // namespace

Endpoints::Endpoints(std::string_view primary, const std::vector<std::string>& others,
                     std::chrono::seconds retry_delay)
    : primary_(primary), fallbacks_(others), retry_delay_(retry_delay) {
  add_clean(urls_, primary);
  for (const auto& u : others) add_clean(urls_, u);
  if (urls_.empty()) urls_.emplace_back();
}

void Endpoints::select(std::size_t i) {
  if (i >= urls_.size()) return;
  if (i != current_) last_drop.reset();
  current_ = i;
  attempts = 0;
  pending_switch.reset();
  preferred_retry_at.reset();
}

void Endpoints::start_at(std::string_view link, util::MonoTime now, const routes::Registry& nodes) {
  for (std::size_t i = 0; i < urls_.size(); ++i) {
    if (urls_[i].empty()) continue;
    if (urls_[i] == link || nodes.pushed_id(urls_[i]) == link) {
      select(i);
      if (i != 0) preferred_retry_at = now + retry_delay_;
      return;
    }
  }
}

void Endpoints::postpone_preferred(util::MonoTime now) { preferred_retry_at = now + retry_delay_; }

void Endpoints::set_pushed(std::vector<std::string> live, std::vector<std::string> stale) {
  live_ = std::move(live);
  stale_ = std::move(stale);
  relayer();
}

void Endpoints::relayer() {
  const std::string was = urls_[current_];
  std::vector<std::string> next;
  if (live_.empty() && stale_.empty()) {
    add_clean(next, primary_);
    for (const auto& u : fallbacks_) add_clean(next, u);
  } else {
    for (const auto& u : live_) add_clean(next, u);
    for (const auto& u : fallbacks_) add_clean(next, u);
    for (const auto& u : stale_) add_clean(next, u);
    add_clean(next, primary_);
  }
  if (next.empty()) next.emplace_back();
  urls_ = std::move(next);
  auto it = std::find(urls_.begin(), urls_.end(), was);
  current_ = it == urls_.end() ? 0 : static_cast<std::size_t>(it - urls_.begin());
  attempts = 0;
  pending_switch.reset();
  last_drop.reset();
  preferred_retry_at.reset();
}

}  // namespace orlind::net
