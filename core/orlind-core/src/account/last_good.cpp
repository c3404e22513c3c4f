#include "account/last_good.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace orlind::account::accounts {
namespace {

struct Memory {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> pairs;  // (first, good)
};

Memory& memory() {
  static Memory m;
  return m;
}

}  // namespace

void set_last_good(std::string_view first, std::string_view good) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  std::erase_if(m.pairs, [&](const auto& p) { return p.first == first; });
  if (good != first) m.pairs.emplace_back(first, good);
}

std::optional<std::string> last_good(std::string_view first) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  auto it = std::find_if(m.pairs.begin(), m.pairs.end(), [&](const auto& p) { return p.first == first; });
  if (it == m.pairs.end()) return std::nullopt;
  return it->second;
}

}  // namespace orlind::account::accounts
