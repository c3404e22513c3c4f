/*
 * Holds the route keys, the revoked certificate numbers and the last accepted record of pushed
 * nodes, each mirrored in the store's meta values. load fills the runtime; receive opens a blob
 * with the held keys and replaces the record; rotate_if_old renews the key; note and prune change
 * single nodes. receive, rotate_if_old, note_registered and note write the store before the
 * memory, so a failed write does not leave the memory ahead of it.
 */
#include "messenger/base/route_runtime.h"

#include <algorithm>

#include "crypto/ed25519.h"
#include "crypto/hash.h"
#include "util/encoding.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::routes {
namespace {

using store::Bytes;
using store::StoreError;

// The 32 bytes of the secret followed by 8 bytes of time.
constexpr std::size_t kKeyRecord = 40;

// Most significant byte first, so 1 becomes seven zero bytes and then 1. The unsigned cast keeps
// the bit pattern of a negative value, which read_be64 restores.
Bytes be64(std::int64_t v) {
  Bytes out(8);
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (56 - 8 * i));
  return out;
}
std::int64_t read_be64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return static_cast<std::int64_t>(v);
}

// One layout serves both keys, but the time differs in meaning: for the current key it is when it
// was made, for the previous one when its overlap ends.
Bytes key_record(const RouteKey& k) {
  Bytes out(k.pair.secret_key().begin(), k.pair.secret_key().end());
  const Bytes t = be64(k.at_ms);
  out.insert(out.end(), t.begin(), t.end());
  return out;
}

// A record of the wrong length or with an unusable secret reads as absent. The public half is not
// stored but derived from the secret again.
std::optional<RouteKey> read_key(const std::optional<Bytes>& value) {
  if (!value || value->size() != kKeyRecord) return std::nullopt;
  auto pair = crypto::X25519KeyPair::from_secret(std::span(value->data(), 32));
  if (!pair) return std::nullopt;
  return RouteKey{std::move(*pair), read_be64(value->data() + 32)};
}

// The view borrows the string, so a temporary may be passed only within the expression that uses
// it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The set yields ascending numbers without duplicates: 3 and 7 give "[3,7]", an empty set gives
// "[]". load parses this text back.
std::string revoked_json(const std::set<std::uint32_t>& ids) {
  std::string out = "[";
  for (auto id : ids) {
    // More than the opening bracket means that a number is already there.
    if (out.size() > 1) out += ',';
    out += std::to_string(id);
  }
  return out + "]";
}

}  // namespace

// The first 8 bytes of the SHA-256 digest, as 16 hex digits.
std::string key_id(std::span<const std::uint8_t> public_key) {
  const auto digest = crypto::sha256(public_key);
  return util::to_hex(std::span(digest.data(), 8));
}

std::expected<Runtime, StoreError> Runtime::load(store::Store& db, std::string_view trust_key_text,
                                                 std::int64_t now_ms) {
  Runtime rt;
  // An unusable trust key does not fail the load. It leaves trust_key_ unset, and receive then
  // applies no blob at all.
  if (auto key = util::from_base64(util::trim_white_space(trust_key_text));
      key && key->size() == 32 && crypto::ed25519_is_valid_public_key(*key)) {
    std::array<std::uint8_t, 32> k{};
    std::copy(key->begin(), key->end(), k.begin());
    rt.trust_key_ = k;
  }

  auto current = db.meta("route_key");
  ORLIND_TRY(current);
  if (auto k = read_key(*current)) {
    rt.current_ = std::move(*k);
  } else {
    // Reached on the first run or when the stored key cannot be read. The new key is saved at
    // once, so the next load finds the same one.
    rt.current_ = RouteKey{crypto::X25519KeyPair::generate(), now_ms};
    ORLIND_TRY(db.set_meta("route_key", key_record(rt.current_)));
  }
  auto previous = db.meta("route_key_prev");
  ORLIND_TRY(previous);
  // A previous key whose overlap has ended is not loaded.
  if (auto k = read_key(*previous); k && k->at_ms > now_ms) rt.previous_ = std::move(*k);

  auto registered = db.meta("route_key_registered");
  ORLIND_TRY(registered);
  if (*registered) rt.registered_ = std::string((*registered)->begin(), (*registered)->end());

  auto until = db.meta("route_unsupported_until");
  ORLIND_TRY(until);
  // A value of the wrong length is ignored here, whereas unreadable JSON in the two values below
  // fails the load as corrupt.
  if (*until && (*until)->size() == 8) rt.unsupported_until_ = read_be64((*until)->data());

  auto revoked = db.meta("route_revoked");
  ORLIND_TRY(revoked);
  if (*revoked) {
    auto ids = json::from_json<std::vector<std::uint32_t>>(
        std::string_view(reinterpret_cast<const char*>((*revoked)->data()), (*revoked)->size()));
    if (!ids) return std::unexpected(StoreError::corrupt("route_revoked"));
    rt.revoked_.insert(ids->begin(), ids->end());
  }

  auto state = db.meta("route_state");
  ORLIND_TRY(state);
  if (*state) {
    auto s = json::from_json<RouteState>(
        std::string_view(reinterpret_cast<const char*>((*state)->data()), (*state)->size()));
    if (!s) return std::unexpected(StoreError::corrupt("route_state"));
    rt.state_ = std::move(*s);
  }
  return rt;
}

Receipt Runtime::receive(store::Store& db, net::routes::ByteView blob, std::int64_t now_s,
                         bool clock_trusted, const net::routes::NodeReader& read_node,
                         const NodeMaker& make_node,
                         const std::set<std::uint32_t>& revoked_elsewhere) {
  if (!trust_key_ || blob.empty()) return Receipt::not_applied;

  // Certificates revoked through the signed server list join the stored set first.
  if (!std::includes(revoked_.begin(), revoked_.end(), revoked_elsewhere.begin(),
                     revoked_elsewhere.end())) {
    std::set<std::uint32_t> merged = revoked_;
    merged.insert(revoked_elsewhere.begin(), revoked_elsewhere.end());
    merged.erase(0);
    // If the larger set cannot be saved the blob is refused, so no record is judged against an
    // incomplete set.
    if (!db.set_meta("route_revoked", bytes_of(revoked_json(merged)))) return Receipt::not_applied;
    revoked_ = std::move(merged);
  }

  net::routes::RouteContext ctx;
  ctx.trust_key = *trust_key_;
  ctx.keys.push_back({current_.pair.secret_key(), current_.pair.public_key()});
  // The overlap is checked again here, since it may have ended after the key was loaded. Blobs
  // sealed to the old key still open until then.
  if (previous_ && previous_->at_ms > now_s * 1000)
    ctx.keys.push_back({previous_->pair.secret_key(), previous_->pair.public_key()});
  // The context only points at the set, so revoked_ must not change until open_route has returned.
  ctx.revoked = &revoked_;
  ctx.now_s = now_s;
  ctx.clock_trusted = clock_trusted;
  ctx.held_seq = state_.seq;
  ctx.read_node = read_node;

  auto outcome = net::routes::open_route(blob, ctx);
  if (std::holds_alternative<net::routes::NotOpened>(outcome)) {
    ++ignored_;
    return Receipt::not_applied;
  }
  if (const auto* failure = std::get_if<net::routes::RouteFailure>(&outcome)) {
    // The record already held is reported as known and touches neither counter. Blobs that do not
    // open and older records count as ignored, other failures as rejected.
    if (*failure == net::routes::RouteFailure::same_seq) return Receipt::known;
    if (*failure == net::routes::RouteFailure::older_seq)
      ++ignored_;
    else
      ++rejected_;
    return Receipt::not_applied;
  }
  const auto& record = std::get<net::routes::RouteRecord>(outcome);

  // Built aside, so state_ stays whole until the store has taken the new record.
  RouteState next;
  next.seq = record.seq;
  next.cert_key_id = record.cert.id;
  next.applied_at_ms = now_s > INT64_MAX / 1000 ? INT64_MAX : now_s * 1000;
  for (const auto& entry : record.nodes) {
    // An entry that yields no node is left out, while the rest of the record still applies.
    auto node = make_node ? make_node(entry) : std::nullopt;
    if (!node) continue;
    // What was learnt about a node survives a new record that lists it again.
    const auto handle = util::from_hex(node->handle);
    for (const auto& old : state_.nodes) {
      const auto old_handle = util::from_hex(old.handle);
      if (handle && old_handle && handle->size() == 6 && *handle == *old_handle) {
        node->last_ok_ms = old.last_ok_ms;
        node->last_fail_ms = old.last_fail_ms;
        node->last_block = old.last_block;
        break;
      }
    }
    next.nodes.push_back(std::move(*node));
  }
  auto text = json::to_json(next);
  // If encoding or writing fails, state_ keeps its sequence number, so the same record can be
  // received again.
  if (!text || !db.set_meta("route_state", bytes_of(*text))) return Receipt::not_applied;
  state_ = std::move(next);
  return Receipt::applied;
}

std::expected<bool, StoreError> Runtime::rotate_if_old(store::Store& db, std::int64_t now_ms) {
  // One millisecond short of 90 days, so with the comparison below a key is replaced at an age of
  // exactly 90 days.
  constexpr std::int64_t kKeyLifeMs = 7'775'999'999;
  constexpr std::int64_t kOverlapMs = 1'209'600'000;
  if (now_ms - current_.at_ms <= kKeyLifeMs) return false;
  RouteKey fresh{crypto::X25519KeyPair::generate(), now_ms};
  // Copies the pair through its secret instead of moving it, so current_ remains usable if the
  // write fails.
  auto old_pair = crypto::X25519KeyPair::from_secret(current_.pair.secret_key());
  if (!old_pair) return false;
  // Stamped with the end of the 14-day overlap, not with the age of the key.
  RouteKey old{std::move(*old_pair), now_ms + kOverlapMs};
  // Both values change in one transaction, so the store never holds the new key without the one it
  // replaced.
  auto written = db.atomically([&](store::Store& tx) -> std::expected<void, StoreError> {
    if (auto r = tx.set_meta("route_key_prev", key_record(old)); !r) return r;
    return tx.set_meta("route_key", key_record(fresh));
  });
  ORLIND_TRY(written);
  previous_ = std::move(old);
  current_ = std::move(fresh);
  return true;
}

std::expected<void, StoreError> Runtime::note_registered(store::Store& db,
                                                         std::span<const std::uint8_t> public_key) {
  const std::string id = key_id(public_key);
  if (auto r = db.set_meta("route_key_registered", bytes_of(id)); !r) return r;
  registered_ = id;
  return {};
}

std::expected<void, StoreError> Runtime::set_unsupported_until(store::Store& db,
                                                               std::int64_t until_ms) {
  // Memory is set first, so the limit holds for this run even when the write fails.
  unsupported_until_ = until_ms;
  return db.set_meta("route_unsupported_until", be64(std::max<std::int64_t>(until_ms, 0)));
}

// An identifier without the "rt:" prefix, with a malformed handle or of a node no longer listed is
// no error; nothing changes. A success leaves the times and cause of earlier failures in place.
std::expected<void, StoreError> Runtime::note(store::Store& db, std::string_view id,
                                              std::int64_t now_ms,
                                              std::optional<std::string_view> failed) {
  if (!id.starts_with("rt:")) return {};
  const auto wanted = handle_bytes(id.substr(3));
  if (!wanted) return {};
  // The change is made on a copy, which becomes the state only after it is stored.
  auto next = state_;
  auto node = std::find_if(next.nodes.begin(), next.nodes.end(),
                           [&](const StoredNode& n) { return handle_bytes(n.handle) == wanted; });
  if (node == next.nodes.end()) return {};
  if (failed) {
    node->last_fail_ms = now_ms;
    node->last_block = std::string(*failed);
  } else {
    node->last_ok_ms = now_ms;
  }
  auto text = json::to_json(next);
  if (!text) return {};
  ORLIND_TRY(db.set_meta("route_state", bytes_of(*text)));
  state_ = std::move(next);
  return {};
}

// Removes nodes that expired 30 days ago or earlier. The sequence number stays even when no node
// is left, so receive still measures new records against it.
void Runtime::prune(store::Store& db, std::int64_t now_s) {
  constexpr std::int64_t kStaleS = 2'592'000;
  const auto before = state_.nodes.size();
  std::erase_if(state_.nodes, [&](const StoredNode& n) {
    return n.expires <= now_s - kStaleS;
  });
  if (state_.nodes.size() == before) return;
  // A failed write is ignored: the nodes are gone from memory, and those left in the store are
  // removed when this runs after the next load.
  if (auto text = json::to_json(state_)) (void)db.set_meta("route_state", bytes_of(*text));
}

}  // namespace orlind::messenger::routes
