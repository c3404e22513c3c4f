#pragma once
// The device's pushed-route state as the profile keeps it: its route keys, the revoked
// certificates, the back-off after a service without pushed routes, and the accepted
// nodes. Loaded at open; a received blob that passes every check replaces the nodes.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/x25519.h"
#include "json/record.h"
#include "net/endpoints/server_entry.h"
#include "net/routes/route_blob.h"
#include "store/store.h"

namespace orlind::messenger::routes {

struct StoredNode {
  std::string handle;  // 12 lowercase hexadecimal digits
  net::endpoints::ServerEntry entry;
  std::int64_t expires = 0;  // server time, seconds
  std::int64_t last_ok_ms = 0;
  std::int64_t last_fail_ms = 0;
  std::optional<std::string> last_block;

  static constexpr auto json_fields() {
    using json::field;
    using N = StoredNode;
    return json::fields(field("handle", &N::handle), field("entry", &N::entry),
                        field("expires", &N::expires), field("last_ok_ms", &N::last_ok_ms),
                        field("last_fail_ms", &N::last_fail_ms),
                        field("last_block", &N::last_block));
  }
};

struct RouteState {
  std::uint64_t seq = 0;
  std::uint32_t cert_key_id = 0;
  std::int64_t applied_at_ms = 0;
  std::vector<StoredNode> nodes;

  static constexpr auto json_fields() {
    using json::field;
    using S = RouteState;
    return json::fields(field("seq", &S::seq), field("cert_key_id", &S::cert_key_id),
                        field("applied_at_ms", &S::applied_at_ms), field("nodes", &S::nodes));
  }
};

struct RouteKey {
  crypto::X25519KeyPair pair;
  std::int64_t at_ms = 0;  // created (current key) or expires (previous key)
};

// A node entry of a record made into a stored node: its handle, entry and expiry.
using NodeMaker = std::function<std::optional<StoredNode>(const net::routes::NodeEntry&)>;

enum class Receipt : std::uint8_t { applied = 0, known = 1, not_applied = 2 };

class Runtime {
 public:
  // Reads the meta values; a missing or damaged route key is replaced by a new stored one,
  // an expired previous key is dropped. A value that does not decode is a store error.
  static std::expected<Runtime, store::StoreError> load(store::Store& db,
                                                        std::string_view trust_key_text,
                                                        std::int64_t now_ms);

  // Opens, checks and stores one blob. Every refusal only counts.
  Receipt receive(store::Store& db, net::routes::ByteView blob, std::int64_t now_s,
                  bool clock_trusted, const net::routes::NodeReader& read_node,
                  const NodeMaker& make_node,
                  const std::set<std::uint32_t>& revoked_elsewhere = {});

  // Replaces a route key 90 days old by a new one; the old one keeps opening blobs for 14
  // days. Both keys are written in one transaction; true when the key was rotated.
  std::expected<bool, store::StoreError> rotate_if_old(store::Store& db, std::int64_t now_ms);
  // The server accepted this public key: meta "route_key_registered", then in memory.
  std::expected<void, store::StoreError> note_registered(store::Store& db,
                                                         std::span<const std::uint8_t> public_key);
  // The server offers no pushed routes: no registration before `until_ms`.
  std::expected<void, store::StoreError> set_unsupported_until(store::Store& db,
                                                               std::int64_t until_ms);
  // A connection through the pushed node `id` ("rt:" and its handle) worked at `now_ms`, or
  // failed with the failure kind named `failed`: kept in memory and saved. An unknown node is
  // no error and changes nothing.
  std::expected<void, store::StoreError> note(
      store::Store& db, std::string_view id, std::int64_t now_ms,
      std::optional<std::string_view> failed = std::nullopt);
  // Drops the nodes stale for 30 days or more; the shortened state is saved when any went
  // (a failed save is ignored: the shortened state still holds in memory).
  void prune(store::Store& db, std::int64_t now_s);

  const std::optional<std::array<std::uint8_t, 32>>& trust_key() const { return trust_key_; }
  const RouteKey& current_key() const { return current_; }
  const std::optional<RouteKey>& previous_key() const { return previous_; }
  const std::set<std::uint32_t>& revoked() const { return revoked_; }
  const RouteState& state() const { return state_; }
  std::int64_t unsupported_until() const { return unsupported_until_; }
  const std::optional<std::string>& registered() const { return registered_; }
  std::uint64_t ignored() const { return ignored_; }
  std::uint64_t rejected() const { return rejected_; }

 private:
  std::optional<std::array<std::uint8_t, 32>> trust_key_;
  RouteKey current_{crypto::X25519KeyPair::generate(), 0};
  std::optional<RouteKey> previous_;
  std::optional<std::string> registered_;
  std::int64_t unsupported_until_ = 0;
  std::set<std::uint32_t> revoked_;
  RouteState state_;
  std::uint64_t ignored_ = 0;
  std::uint64_t rejected_ = 0;
};

// Node entries of a route record, read with the node codec (net/routes/node_entry.h).
net::routes::NodeVerdict read_node(net::routes::ByteView data);
std::optional<StoredNode> make_node(const net::routes::NodeEntry& entry);
// The nodes' server entries in order, each URL completed with the base part of its
// WebSocket path (the path without a final "/v1/ws").
std::vector<net::endpoints::ServerEntry> entries(const std::vector<StoredNode>& nodes);
// The 6 bytes of a stored handle text (12 hexadecimal digits, either case).
std::optional<std::array<std::uint8_t, 6>> handle_bytes(std::string_view handle);

// The first 8 bytes of SHA-256 over the public key, in lowercase hexadecimal.
std::string key_id(std::span<const std::uint8_t> public_key);

}  // namespace orlind::messenger::routes
