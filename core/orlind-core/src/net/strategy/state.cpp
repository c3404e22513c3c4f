#include "net/strategy/state.h"

#include <map>
#include <mutex>
#include <utility>

namespace orlind::net::strategy::name_ok {
namespace {
using Key = std::pair<std::optional<std::string>, std::string>;
std::mutex g_mutex;
std::map<Key, util::MonoTime>& NAME_OK() {
  static std::map<Key, util::MonoTime> m;
  return m;
}
}  // namespace

void note(const std::optional<std::string>& network, const std::string& cleaned_url,
          util::MonoTime at) {
  std::lock_guard lock(g_mutex);
  NAME_OK()[{network, cleaned_url}] = at;
}

std::optional<util::MonoTime> last(const std::optional<std::string>& network,
                                   const std::string& cleaned_url) {
  std::lock_guard lock(g_mutex);
  auto it = NAME_OK().find({network, cleaned_url});
  if (it == NAME_OK().end()) return std::nullopt;
  return it->second;
}

void clear() {
  std::lock_guard lock(g_mutex);
  NAME_OK().clear();
}

}  // namespace orlind::net::strategy::name_ok
