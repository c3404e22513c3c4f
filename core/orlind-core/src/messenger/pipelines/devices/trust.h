// A peer's verification: the pinned device key pairs, whether the pins broke, and the rule
// that turns a record and the peer's current keys into a trust state.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "messenger/base/messenger_error.h"
#include "messenger/base/values/verified_state.h"
#include "messenger/records/devices/user_record.h"
#include "store/store_error.h"
#include "store/stored_message.h"

namespace orlind::store {
class Store;
}

namespace orlind::messenger::devices {

inline constexpr std::string_view kTrustScheme = "devset-v2";
inline constexpr std::uint32_t kTrustVersion = 2;

// One pinned key pair, stored as [Ed25519 bytes, Curve25519 bytes].
struct PinnedPair {
  KeyPair keys{};
  bool operator==(const PinnedPair&) const = default;
};

struct StoredTrust {
  std::uint32_t v = kTrustVersion;
  std::string scheme = std::string(kTrustScheme);
  std::vector<PinnedPair> peer_devices;
  std::int64_t verified_at_ms = 0;
  bool broken = false;
  std::int64_t broken_at_ms = 0;

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("v", &StoredTrust::v).defaulted(),
                        field("scheme", &StoredTrust::scheme).defaulted(),
                        field("peer_devices", &StoredTrust::peer_devices).defaulted(),
                        field("verified_at_ms", &StoredTrust::verified_at_ms).defaulted(),
                        field("broken", &StoredTrust::broken).defaulted(),
                        field("broken_at_ms", &StoredTrust::broken_at_ms).defaulted());
  }

  bool pins(const KeyPair& pair) const;
};

// The record as read; none for a record of another scheme, which counts as no record.
std::expected<std::optional<StoredTrust>, json::Error> parse_trust(std::string_view json);
std::string trust_json(const StoredTrust& record);

// The trust state of a peer from its record (none = no record) and its current key pairs.
VerifiedState trust_state(const std::optional<StoredTrust>& record,
                          std::span<const KeyPair> current);

enum class CheckOutcome {
  unchanged,  // nothing to write
  pruned,     // pins of devices that left were removed; save the record
  broken,     // the verification broke now; save the record and write the line
};

// The check after a device change, applied to a loaded record: a device that left is
// unpinned quietly, a key that was never pinned breaks the verification at `line_ms`.
CheckOutcome apply_check(StoredTrust& record, std::span<const KeyPair> current,
                         std::int64_t line_ms);

// Whether sending must be held back: the verification is broken now and the person has
// not accepted every current key (`accepted` is the accepted-keys entry, if any).
bool held(const std::optional<StoredTrust>& record, std::span<const KeyPair> current,
          const std::optional<std::vector<KeyPair>>& accepted);

// The key pairs of a user's stored record, sorted and without duplicates; empty when there
// is no record. The caller holds the store lock.
std::expected<std::vector<KeyPair>, store::StoreError> known_keys(store::Store& store,
                                                                  std::string_view user_id);
// The user's trust record, none when absent or of another scheme.
std::expected<std::optional<StoredTrust>, store::StoreError> load_trust(store::Store& store,
                                                                        std::string_view user_id);
// Writes the record, sealed, as the user's row of table trust.
std::expected<void, store::StoreError> save_trust(store::Store& store, std::string_view user_id,
                                                  const StoredTrust& record);
// Removes the user's verification.
std::expected<void, store::StoreError> delete_trust(store::Store& store, std::string_view user_id);

// The keys a person accepted to send to although the peer's verification is broken; in
// memory only, for the life of the open messenger. Safe to use from any thread.
class AcceptedKeys {
 public:
  void accept(const std::string& user_id, std::vector<KeyPair> keys);
  void forget(std::string_view user_id);
  std::optional<std::vector<KeyPair>> entry(std::string_view user_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<KeyPair>, std::less<>> keys_;
};

// Marks the peer verified: only when the digest the person confirmed equals the freshly
// computed one and the peer has a key pair. Pins the peer's current pairs (sorted, once)
// at `now_ms` and forgets keys accepted for the peer. True when the record was written.
std::expected<bool, store::StoreError> mark_verified(store::Store& store, AcceptedKeys& accepted,
                                                     std::string_view user_id,
                                                     std::span<const std::uint8_t> confirmed,
                                                     std::span<const std::uint8_t> computed,
                                                     std::span<const KeyPair> peer_keys,
                                                     std::int64_t now_ms);

// The person accepts sending to a broken peer's current keys (`accept`), or withdraws it.
// The caller wakes the engine so that held rows are tried again.
std::expected<void, store::StoreError> accept_keys(store::Store& store, AcceptedKeys& accepted,
                                                   const std::string& user_id, bool accept);

// Writes the verification-broken line into the peer's chat unless it exists: the store, the
// user id, the verification time and the line time; the new row, or none when it existed.
using BrokenLineWriter = std::function<std::expected<std::optional<store::StoredMessage>,
                                                     store::StoreError>(
    store::Store&, std::string_view user_id, std::int64_t verified_at_ms, std::int64_t line_ms)>;

struct TrustCheck {
  bool broken_now = false;                  // the verification broke with this change
  std::optional<store::StoredMessage> line;  // the new system line, if one was written
};

// The check after a device change of `user_id`, inside the caller's transaction: prunes pins
// of devices that left, or breaks the verification and writes its line at `line_ms`.
std::expected<TrustCheck, store::StoreError> check(store::Store& store, std::string_view user_id,
                                                   std::span<const KeyPair> current,
                                                   std::int64_t line_ms,
                                                   const BrokenLineWriter& write_line);

// Whether sending to the user must be held back now. The caller holds the store lock.
std::expected<bool, store::StoreError> held_for(store::Store& store, const AcceptedKeys& accepted,
                                                std::string_view user_id);

// The sending gate of a chat: bots, groups and the own chat pass; a peer whose verification
// is broken and not accepted fails with "verification broken: " and the peer id.
std::expected<void, MessengerError> check_trust(store::Store& store, const AcceptedKeys& accepted,
                                                bool bot_account, std::string_view peer,
                                                std::string_view own_user_id);

}  // namespace orlind::messenger::devices

namespace orlind::json {

template <>
struct Codec<messenger::devices::PinnedPair> {
  static void write(Writer& w, const messenger::devices::PinnedPair& v);
  static std::expected<void, Error> read(Reader& r, messenger::devices::PinnedPair& v);
};

}  // namespace orlind::json
