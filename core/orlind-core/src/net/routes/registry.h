#pragma once
// Tables of pushed nodes: their identifiers by URL (one per messenger, in its
// dialling state), and the revoked route-certificate identifiers (from the
// signed server list). Safe from any thread.
#include <cstdint>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlind::net::routes {

class Registry {
 public:
  // Replaces the (identifier, URL) pairs; identifiers are "rt:" + handle in hex.
  void set(std::vector<std::pair<std::string, std::string>> ids);
  std::vector<std::pair<std::string, std::string>> get() const;

  // The identifier of the pushed node a URL belongs to; the URL is compared
  // with white space around it and trailing "/" removed.
  std::optional<std::string> pushed_id(std::string_view url) const;

  // The link identifier under which paths are recorded for a URL: its pushed
  // node's identifier, or the URL.
  std::string public_name(std::string_view url) const;

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::pair<std::string, std::string>> ids_;
};

class RevokedIds {
 public:
  // Adds identifiers (0 is never an identifier and is skipped).
  void add(const std::vector<std::uint32_t>& ids);
  std::set<std::uint32_t> get() const;
  bool contains(std::uint32_t id) const;

 private:
  mutable std::shared_mutex mutex_;
  std::set<std::uint32_t> ids_;
};

}  // namespace orlind::net::routes
