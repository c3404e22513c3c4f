#pragma once
// What the strategy learns while one messenger dials: when the plain name of
// a URL last worked on a network. Safe from any thread.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "util/clock.h"

namespace orlind::net::strategy {

class NameOk {
 public:
  // When the plain name of a cleaned URL last worked on a network.
  void note(const std::optional<std::string>& network, const std::string& cleaned_url,
            util::MonoTime at);
  std::optional<util::MonoTime> last(const std::optional<std::string>& network,
                                     const std::string& cleaned_url) const;
  void clear();

 private:
  using Key = std::pair<std::optional<std::string>, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, util::MonoTime> seen_;
};

}  // namespace orlind::net::strategy
