#pragma once
// Paths pinned by adoption: later dials to a pinned host and port go the way
// that worked. One table per messenger (its dialling state); safe from any
// thread.
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "net/path_spec.h"

namespace orlind::net::dial {

class ChosenPaths {
 public:
  // Appends (port, path) to the pinned paths.
  void pin(std::uint16_t port, PathSpec path);
  // The pinned path for a TLS flag, host (ASCII case ignored) and port.
  std::optional<PathSpec> find(bool tls, std::string_view host, std::uint16_t port) const;
  std::vector<std::pair<std::uint16_t, PathSpec>> all() const;
  // Removes every pinned entry with this TLS flag and port whose path's host
  // equals `host`, ignoring ASCII case.
  void clear(bool tls, std::string_view host, std::uint16_t port);

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::pair<std::uint16_t, PathSpec>> entries_;
};

}  // namespace orlind::net::dial
