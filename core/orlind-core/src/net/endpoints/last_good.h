#pragma once
// Which base URL last answered, per first candidate of a list of base URLs,
// as one dialling state remembers it. Safe from any thread.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlind::net::endpoints {

class LastGood {
 public:
  // Forgets what was remembered for `first` and remembers `good`, unless it is `first` itself.
  void set(std::string_view first, std::string_view good);
  // What was remembered for `first`, if anything.
  std::optional<std::string> get(std::string_view first) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> pairs_;  // (first, good)
};

}  // namespace orlind::net::endpoints
