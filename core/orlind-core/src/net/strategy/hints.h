#pragma once
// Dialling hints: what a signed server list or a pushed route says about how
// to reach a URL (addresses, ports, names), and the base path built with it.
#include <expected>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/endpoints/server_entry.h"
#include "net/strategy/way.h"

namespace orlind::net::strategy {

struct Hint {
  endpoints::ServerEntry entry;
  bool pushed = false;  // the entry is a pushed node
};

// One list of hints: the pushed nodes' entries of one messenger, or the
// server list's entries. Safe from any thread.
class HintList {
 public:
  // Replaces the list (each `url` cleaned); empty empties it.
  void set(std::vector<endpoints::ServerEntry> entries);
  std::vector<endpoints::ServerEntry> get() const;
  // The entry for a URL already cleaned.
  std::optional<endpoints::ServerEntry> find(const std::string& url) const;

 private:
  mutable std::shared_mutex mutex_;
  std::vector<endpoints::ServerEntry> entries_;
};

// The hint for a URL (compared cleaned): a pushed node first, then the
// server list.
std::optional<Hint> hint_for(const HintList& pushed, const HintList& servers, std::string_view url);

// The URL's path with the hint applied. Fails with the reason when the URL
// does not parse, or "pushed node without an address".
std::expected<BasePath, std::string> base_path(std::string_view url, const std::optional<Hint>& hint);

}  // namespace orlind::net::strategy
