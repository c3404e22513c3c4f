/*
 * Remembers which device keys of a peer were verified and decides whether messages to that peer
 * must be held. A stored record pins the keys present at verification. `check` compares it with
 * the current keys, and an unpinned key marks it broken until `mark_verified` writes a new record.
 * Separately, `AcceptedKeys` holds in memory the keys a user chose to go on with despite the
 * break. `check_trust` joins both into the yes or no for one peer.
 */
#include "messenger/pipelines/devices/trust.h"

#include <algorithm>
#include <cstdlib>

#include "crypto/compare.h"
#include "crypto/secret_bytes.h"
#include "messenger/pipelines/devices/fingerprint.h"
#include "messenger/pipelines/devices/user_cache.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::devices {

// A pin matches only when the whole pair is equal, so a device that changes just one of its two
// keys is no longer pinned.
bool StoredTrust::pins(const KeyPair& pair) const {
  return std::any_of(peer_devices.begin(), peer_devices.end(),
                     [&](const PinnedPair& p) { return p.keys == pair; });
}

std::expected<std::optional<StoredTrust>, json::Error> parse_trust(std::string_view json) {
  auto record = json::from_json<StoredTrust>(json);
  ORLIND_TRY(record);
  // A record under another scheme reads as no verification at all, which is different from
  // unreadable JSON, an error.
  if (record->scheme != kTrustScheme) return std::nullopt;
  return std::optional<StoredTrust>(std::move(*record));
}

std::string trust_json(const StoredTrust& record) {
  auto text = json::to_json(record);
  if (!text) std::abort();  // every value of the record has a JSON form
  return std::move(*text);
}

namespace {

// Broken now: marked broken, or some current key is not pinned (an empty pin list pins
// nothing). No current key at all leaves a verification standing.
bool broken_now(const StoredTrust& record, std::span<const KeyPair> current) {
  if (record.broken) return true;
  // With A and B current and only A pinned, B makes the record broken. With A current and both
  // pinned it still stands.
  return std::any_of(current.begin(), current.end(),
                     [&](const KeyPair& k) { return !record.pins(k); });
}

}  // namespace

VerifiedState trust_state(const std::optional<StoredTrust>& record,
                          std::span<const KeyPair> current) {
  // The scheme is tested here too, because a record passed in need not have come through
  // `parse_trust`.
  if (!record || record->scheme != kTrustScheme) return VerifiedState::unverified;
  return broken_now(*record, current) ? VerifiedState::broken : VerifiedState::verified;
}

// Changes the record in place and stores nothing. The caller must save it when the outcome is
// broken or pruned.
CheckOutcome apply_check(StoredTrust& record, std::span<const KeyPair> current,
                         std::int64_t line_ms) {
  // A broken record is left alone, so `broken_at_ms` keeps the time of the first break. An empty
  // key list must not reach the pruning below, which would remove every pin.
  if (record.broken || current.empty()) return CheckOutcome::unchanged;
  if (broken_now(record, current)) {
    record.broken = true;
    record.broken_at_ms = line_ms;
    return CheckOutcome::broken;
  }
  // At this point every current key is pinned, so a shorter current list means that some pin is
  // out of use. With A, B and C pinned and A and C current, B is removed. If B comes back later it
  // counts as an unknown key and breaks the verification.
  if (current.size() >= record.peer_devices.size()) return CheckOutcome::unchanged;
  std::erase_if(record.peer_devices, [&](const PinnedPair& p) {
    return std::find(current.begin(), current.end(), p.keys) == current.end();
  });
  return CheckOutcome::pruned;
}

bool held(const std::optional<StoredTrust>& record, std::span<const KeyPair> current,
          const std::optional<std::vector<KeyPair>>& accepted) {
  if (trust_state(record, current) != VerifiedState::broken) return false;
  // This comes before the test for no current keys, so a broken record that nobody accepted is
  // held even when the peer has no keys.
  if (!accepted) return true;
  if (current.empty()) return false;
  if (accepted->empty()) return true;
  // Acceptance covers exactly the keys seen at that time. With A and B accepted, a current list of
  // A alone passes, while A, B and C is held again because of C.
  return !std::all_of(current.begin(), current.end(), [&](const KeyPair& k) {
    return std::find(accepted->begin(), accepted->end(), k) != accepted->end();
  });
}

std::expected<std::vector<KeyPair>, store::StoreError> known_keys(store::Store& store,
                                                                  std::string_view user_id) {
  auto record = read_user(store, user_id);
  ORLIND_TRY(record);
  // An unknown user gives an empty list and not an error, so callers must treat empty as "no keys
  // known".
  if (!*record) return std::vector<KeyPair>{};
  return fingerprint::sorted(UserRecord::device_keys((*record)->devices));
}

std::expected<std::optional<StoredTrust>, store::StoreError> load_trust(store::Store& store,
                                                                        std::string_view user_id) {
  auto row = store::users(store).trust(user_id);
  ORLIND_TRY(row);
  if (!*row) return std::nullopt;
  const auto& bytes = **row;
  auto record =
      parse_trust(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Unreadable bytes are an error and not an absent record. Otherwise a damaged record would look
  // like a peer who was never verified, and nothing would be held.
  if (!record) return std::unexpected(store::StoreError::corrupt("trust"));
  return std::move(*record);
}

std::expected<void, store::StoreError> save_trust(store::Store& store, std::string_view user_id,
                                                  const StoredTrust& record) {
  std::string json = trust_json(record);
  auto done = store::users(store).set_trust(
      user_id, std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
  // The result is kept in `done` so that the text is wiped whether the write succeeded or failed.
  crypto::wipe(json);
  return done;
}

std::expected<void, store::StoreError> delete_trust(store::Store& store, std::string_view user_id) {
  return store::users(store).remove_trust(user_id);
}

void AcceptedKeys::accept(const std::string& user_id, std::vector<KeyPair> keys) {
  std::lock_guard lock(mutex_);
  // A new acceptance replaces the earlier one and is not merged with it, so keys accepted before
  // but no longer listed drop out.
  keys_[user_id] = std::move(keys);
}

void AcceptedKeys::forget(std::string_view user_id) {
  std::lock_guard lock(mutex_);
  if (auto it = keys_.find(user_id); it != keys_.end()) keys_.erase(it);
}

// Returns a copy made under the lock, so the caller can use it while other threads change the map.
// No entry and an entry with no keys are different results.
std::optional<std::vector<KeyPair>> AcceptedKeys::entry(std::string_view user_id) const {
  std::lock_guard lock(mutex_);
  auto it = keys_.find(user_id);
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

std::expected<bool, store::StoreError> mark_verified(store::Store& store, AcceptedKeys& accepted,
                                                     std::string_view user_id,
                                                     std::span<const std::uint8_t> confirmed,
                                                     std::span<const std::uint8_t> computed,
                                                     std::span<const KeyPair> peer_keys,
                                                     std::int64_t now_ms) {
  // The lengths are tested before the comparison, so two empty values cannot count as a match. A
  // refusal returns false and leaves both the record and the acceptance unchanged.
  if (peer_keys.empty() || confirmed.size() != 32 || computed.size() != 32 ||
      !crypto::constant_time_equal(confirmed, computed)) {
    return false;
  }
  // Starts from a fresh record instead of editing the stored one, so pins from an earlier
  // verification do not carry over.
  StoredTrust t;
  for (const auto& k : fingerprint::sorted(peer_keys)) t.peer_devices.push_back({k});
  t.verified_at_ms = now_ms;
  ORLIND_TRY(save_trust(store, user_id, t));
  // Forgotten only after the save, so a store failure leaves the earlier acceptance in force.
  accepted.forget(user_id);
  return true;
}

std::expected<void, store::StoreError> accept_keys(store::Store& store, AcceptedKeys& accepted,
                                                   const std::string& user_id, bool accept) {
  if (!accept) {
    accepted.forget(user_id);
    return {};
  }
  // Takes the keys stored at this moment. For a user without a record the accepted list is empty,
  // and `held` treats that as accepting nothing.
  auto keys = known_keys(store, user_id);
  ORLIND_TRY(keys);
  accepted.accept(user_id, std::move(*keys));
  return {};
}

std::expected<TrustCheck, store::StoreError> check(store::Store& store, std::string_view user_id,
                                                   std::span<const KeyPair> current,
                                                   std::int64_t line_ms,
                                                   const BrokenLineWriter& write_line) {
  auto record = load_trust(store, user_id);
  ORLIND_TRY(record);
  if (!*record) return TrustCheck{};
  StoredTrust& t = **record;
  switch (apply_check(t, current, line_ms)) {
    case CheckOutcome::unchanged:
      return TrustCheck{};
    case CheckOutcome::pruned:
      // Dropping unused pins leaves the peer verified, so the record is saved and nothing is
      // reported.
      ORLIND_TRY(save_trust(store, user_id, t));
      return TrustCheck{};
    case CheckOutcome::broken:
      break;
  }
  // Once this is stored, the next check finds the record already broken and returns unchanged. A
  // break is therefore reported, and its line written, only once.
  ORLIND_TRY(save_trust(store, user_id, t));
  TrustCheck out;
  out.broken_now = true;
  if (write_line) {
    // The broken record has been saved by now. A caller that wants the record and the line to
    // stand or fall together has to run `check` in a transaction.
    auto line = write_line(store, user_id, t.verified_at_ms, line_ms);
    ORLIND_TRY(line);
    out.line = std::move(*line);
  }
  return out;
}

std::expected<bool, store::StoreError> held_for(store::Store& store, const AcceptedKeys& accepted,
                                                std::string_view user_id) {
  auto record = load_trust(store, user_id);
  ORLIND_TRY(record);
  // Without a verification there is nothing to break, so the peer's keys are not read.
  if (!*record) return false;
  auto current = known_keys(store, user_id);
  ORLIND_TRY(current);
  return held(*record, *current, accepted.entry(user_id));
}

std::expected<void, MessengerError> check_trust(store::Store& store, const AcceptedKeys& accepted,
                                                bool bot_account, std::string_view peer,
                                                std::string_view own_user_id) {
  // Bot accounts, ids that start with "g:" and the account itself are let through without reading
  // the store.
  if (bot_account || peer.starts_with("g:") || peer == own_user_id) return {};
  auto held = held_for(store, accepted, peer);
  // A store failure also refuses the peer, because it leaves open whether the verification is
  // broken.
  if (!held) return std::unexpected(MessengerError{MessengerErrorKind::storage, held.error().message()});
  if (*held) return std::unexpected(MessengerError{MessengerErrorKind::verification_broken, std::string(peer)});
  return {};
}

}  // namespace orlind::messenger::devices

namespace orlind::json {

void Codec<messenger::devices::PinnedPair>::write(Writer& w,
                                                   const messenger::devices::PinnedPair& v) {
  w.begin_array();
  for (int half = 0; half < 2; ++half) {
    w.begin_array();
    // The pair is one run of 64 bytes, split here into two arrays of 32. The second array starts
    // at index 32, from half 1 and i 0.
    for (int i = 0; i < 32; ++i) w.integer(v.keys[static_cast<std::size_t>(half * 32 + i)]);
    w.end_array();
  }
  w.end_array();
}

std::expected<void, Error> Codec<messenger::devices::PinnedPair>::read(
    Reader& r, messenger::devices::PinnedPair& v) {
  if (auto b = r.begin_array(); !b) return b;
  for (std::size_t half = 0; half < 2; ++half) {
    auto more = r.next_element();
    ORLIND_TRY(more);
    if (!*more) return r.fail(ErrorKind::invalid_length, "a pinned pair holds two keys");
    std::vector<std::uint8_t> key;
    if (auto k = Codec<std::vector<std::uint8_t>>::read(r, key); !k) return k;
    // The length must be exact, since the copy below fills a fixed half of the pair. The first
    // half is already written when the second one fails, so the value must not be used after an
    // error.
    if (key.size() != 32) return r.fail(ErrorKind::invalid_length, "a pinned key is 32 bytes");
    std::copy(key.begin(), key.end(), v.keys.begin() + static_cast<std::ptrdiff_t>(half * 32));
  }
  // Asking for a third element is also what moves the reader past the closing bracket, so this
  // call is needed for valid input too.
  auto more = r.next_element();
  ORLIND_TRY(more);
  if (*more) return r.fail(ErrorKind::invalid_length, "a pinned pair holds two keys");
  return {};
}

}  // namespace orlind::json
