#pragma once
// The paths a messenger pins for its pushed nodes: a name lookup of a pinned
// host name goes to the pinned addresses. Safe from any thread.
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "net/path_spec.h"

namespace orlind::net::dial {

class Pins {
 public:
  // Replaces the pinned paths.
  void set(std::vector<PathSpec> paths);
  std::vector<PathSpec> get() const;
  // The fixed addresses pinned for a host name (ASCII case ignored), in order.
  std::vector<IpAddress> addresses_for(std::string_view host) const;

 private:
  mutable std::shared_mutex mutex_;
  std::vector<PathSpec> paths_;
};

}  // namespace orlind::net::dial
