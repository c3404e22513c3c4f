#include "net/pathprobe/path_scores.h"

#include <algorithm>
#include <limits>

namespace orlind::net {
namespace {
using namespace std::chrono_literals;
constexpr auto kScoreLifetime = 1500s;
constexpr auto kLossWindow = 1800s;

std::uint32_t add_sat(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  return s > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                        : static_cast<std::uint32_t>(s);
}
}  // namespace

ScoreTable& PathScores::table(const Key& network, util::MonoTime now) {
  for (auto& [k, t] : tables_) {
    if (k == network) {
      t.last_use = now;
      return t;
    }
  }
  if (tables_.size() >= kMaxTables) {
    auto oldest = std::min_element(tables_.begin(), tables_.end(), [](const auto& a, const auto& b) {
      return a.second.last_use < b.second.last_use;
    });
    tables_.erase(oldest);
  }
  tables_.emplace_back(network, ScoreTable{});
  tables_.back().second.last_use = now;
  return tables_.back().second;
}

const ScoreTable* PathScores::get(const Key& network) const {
  for (const auto& [k, t] : tables_) {
    if (k == network) return &t;
  }
  return nullptr;
}

const AddrState* PathScores::addr(const Key& network, std::string_view url) const {
  const ScoreTable* t = get(network);
  if (!t) return nullptr;
  auto it = t->addrs.find(std::string(url));
  return it == t->addrs.end() ? nullptr : &it->second;
}

void PathScores::note_failed(const Key& network, const std::string& url, util::MonoTime now) {
  ScoreTable& t = table(network, now);
  AddrState& a = t.addrs[url];
  a.failures = add_sat(a.failures, 1);
  a.last_probed = now;
  if (t.preferred == url) t.preferred.reset();
}

bool PathScores::knows(const Key& network, std::string_view url, util::MonoTime now) const {
  const AddrState* a = addr(network, url);
  return a && a->last_probed && now - *a->last_probed <= kScoreLifetime;
}

namespace pathprobe {

std::optional<std::uint32_t> score_ms(const AddrState& state, util::MonoTime now) {
  if (!state.last_probed || now - *state.last_probed > kScoreLifetime) return std::nullopt;
  std::uint32_t s = state.rtt_ms.value_or(0);
  s = add_sat(s, 3000ull * std::min<std::uint32_t>(state.failures, 3));
  const auto recent = std::count_if(state.losses.begin(), state.losses.end(),
                                    [&](util::MonoTime t) { return now - t < kLossWindow; });
  s = add_sat(s, 600ull * static_cast<std::uint64_t>(std::min<std::ptrdiff_t>(recent, 5)));
  if (state.load) s = add_sat(s, 4ull * std::min<std::uint8_t>(*state.load, 100));
  return s;
}

std::vector<std::string> pick_others(const std::vector<std::string>& urls,
                                     const std::optional<std::string>& preferred,
                                     std::uint64_t rotation) {
  std::vector<std::string> out;
  if (urls.empty()) return out;
  auto chosen = [&out](const std::string& u) { return std::find(out.begin(), out.end(), u) != out.end(); };
  if (preferred && std::find(urls.begin(), urls.end(), *preferred) != urls.end()) {
    out.push_back(*preferred);
  }
  const std::size_t n = urls.size();
  const std::size_t start = static_cast<std::size_t>(rotation % n);
  for (std::size_t k = 0; k < n && out.size() < 3; ++k) {
    const std::string& u = urls[(start + k) % n];
    if (!chosen(u)) out.push_back(u);
  }
  return out;
}

}  // namespace pathprobe
}  // namespace orlind::net
