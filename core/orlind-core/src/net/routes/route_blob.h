#pragma once
// A pushed route as it arrives: a 512-byte blob that only this device's route key opens,
// holding one route record signed by a node key, which a route certificate signed by the
// route trust key vouches for. Opening and every check happen here; storing and applying
// the accepted nodes is the caller's.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace orlind::net::routes {

using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t kBlobSize = 512;
inline constexpr std::size_t kCertSize = 112;

struct RouteCert {
  std::uint32_t id = 0;
  std::uint32_t valid_from = 0;   // seconds
  std::uint32_t valid_until = 0;  // seconds
  std::uint8_t max_nodes = 0;
  std::uint16_t max_life_hours = 0;
  std::array<std::uint8_t, 32> node_key{};
};

// The certificate's fields when its form holds and the trust key signed it.
std::optional<RouteCert> verify_cert(ByteView cert, ByteView trust_key);

// Why a blob that opened was not taken. `same_seq` is the record already in force.
enum class RouteFailure : std::uint8_t {
  cert = 1,
  revoked = 2,
  signature = 3,
  malformed = 4,
  expired = 5,
  too_many_nodes = 6,
  too_long = 7,
  older_seq = 8,
  same_seq = 9,
};

// One node entry as the node reader sees it: skipped (another format version), malformed,
// or a node with its expiry time in seconds.
struct SkippedNode {};
struct MalformedNode {};
struct NodeEntry {
  std::vector<std::uint8_t> data;
  std::uint32_t expires = 0;
};
using NodeVerdict = std::variant<SkippedNode, MalformedNode, NodeEntry>;
using NodeReader = std::function<NodeVerdict(ByteView data)>;

struct RouteKeyPair {
  ByteView secret;      // X25519, 32 bytes
  ByteView public_key;  // 32 bytes
};

struct RouteContext {
  ByteView trust_key;              // Ed25519, 32 bytes
  std::vector<RouteKeyPair> keys;  // tried in order: the current key, then the previous
  const std::set<std::uint32_t>* revoked = nullptr;
  std::int64_t now_s = 0;
  bool clock_trusted = false;
  std::uint64_t held_seq = 0;  // sequence number of the record in force
  NodeReader read_node;
};

struct RouteRecord {
  std::uint8_t kind = 0;  // 1 node list, 2 withdrawal
  std::uint64_t seq = 0;
  std::uint32_t issued = 0;
  std::uint32_t expires = 0;
  RouteCert cert;
  std::vector<NodeEntry> nodes;
};

struct NotOpened {};  // not for this device, or no key opens it
using RouteOutcome = std::variant<NotOpened, RouteFailure, RouteRecord>;

// Opens and checks a blob; the plaintext is wiped before this returns.
RouteOutcome open_route(ByteView blob, const RouteContext& ctx);

// The writer's side, for the service that pushes routes: seals a signed record for one
// device's route public key.
std::vector<std::uint8_t> seal_route(ByteView record, ByteView signature,
                                     ByteView device_route_public_key);

// Seals a whole 464-byte plaintext (length, record, signature, padding) as a blob.
std::vector<std::uint8_t> seal_plaintext(ByteView plaintext, ByteView device_route_public_key);

// The bytes the node key signs for a record opened with `route_public_key`.
std::vector<std::uint8_t> record_signing_text(ByteView route_public_key, ByteView record);
// The bytes a device signs with its identity key when it registers its route key.
std::vector<std::uint8_t> route_key_signing_text(std::string_view user_id,
                                                 std::uint32_t device_id,
                                                 ByteView route_public_key);
// The bytes the trust key signs for a certificate (its first 48 bytes).
std::vector<std::uint8_t> cert_signing_text(ByteView cert48);

}  // namespace orlind::net::routes
