#pragma once
// The ordered set of server URLs that a client tries, with its current entry.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace orlind::net {

class Endpoints {
 public:
  // The primary URL followed by the others in their order, each cleaned;
  // empty ones and repeats dropped (the first kept); one empty entry when
  // nothing remains. `retry_delay` postpones the next retry of the primary
  // after a connection over another entry.
  Endpoints(std::string_view primary, const std::vector<std::string>& others,
            std::chrono::seconds retry_delay = std::chrono::seconds(1800));

  const std::vector<std::string>& urls() const { return urls_; }
  std::size_t current_index() const { return current_; }
  const std::string& current() const { return urls_[current_]; }
  std::chrono::seconds retry_delay() const { return retry_delay_; }

 private:
  std::vector<std::string> urls_;
  std::size_t current_ = 0;
  std::chrono::seconds retry_delay_;
};

}  // namespace orlind::net
