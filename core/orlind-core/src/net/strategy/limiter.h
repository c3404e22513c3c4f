#pragma once
// Bounds how often one path is dialled, so a looping caller cannot flood a
// server or a network. Safe from any thread.
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "net/config.h"
#include "net/path_spec.h"
#include "util/clock.h"

namespace orlind::net::strategy {

class Limiter {
 public:
  // `clock` must outlive the limiter; the system clock when null.
  explicit Limiter(unsigned max_attempts = config::kLimiterMaxAttempts,
                   std::chrono::seconds window = config::kLimiterWindow,
                   const util::Clock* clock = nullptr);

  // True when the attempt may go ahead; an admitted attempt is counted.
  bool admit(const PathSpec& path);

 private:
  std::mutex mutex_;
  unsigned max_;
  std::chrono::seconds window_;
  const util::Clock& clock_;
  std::map<std::string, std::deque<util::MonoTime>> recent_;
};

}  // namespace orlind::net::strategy
