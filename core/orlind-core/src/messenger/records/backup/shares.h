#pragma once
// Key shares between the account's own devices. A device that works with a root key sends it
// to the others (`queue_share`); each one that takes it keeps it in meta "backup_held_keys"
// (at most two keys, the newest last) and confirms it; every confirmation is counted in the
// backup state's holders. Delete proofs of superseded keys wait in the backup state until an
// upload gives them to the service.
//
// `take_share` and `note_held` run inside the inbound pipeline's transaction with the store
// it passes in; `queue_share` takes the shared state's store handle itself, so its caller
// must not hold it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "json/record.h"
#include "messenger/base/messenger_error.h"
#include "messenger/records/backup/root_key.h"

namespace orlind::store {
class Store;
}
namespace orlind::messenger {
class Shared;
}
namespace orlind::messenger::backup {
struct Persisted;
}

namespace orlind::messenger::backup_e2e {

inline constexpr std::string_view kHeldKey = "backup_held_keys";
inline constexpr std::size_t kMaxHeld = 2;
inline constexpr std::size_t kMaxAcks = 16;
inline constexpr std::size_t kMaxProofs = 3;

// One share this device holds. Every key is required; a record may also be positional.
struct Held {
  std::string vault;  // base64 of the 57-byte form
  std::string from;   // base64 of the sending device's identifier; empty from a device link
  std::int64_t at_ms = 0;

  ~Held() { crypto::wipe(vault); }
  Held() = default;
  Held(std::string v, std::string f, std::int64_t at)
      : vault(std::move(v)), from(std::move(f)), at_ms(at) {}
  Held(const Held&) = default;
  Held(Held&&) = default;
  Held& operator=(const Held&) = default;
  Held& operator=(Held&&) = default;
  bool operator==(const Held&) const = default;

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("vault", &Held::vault), field("from", &Held::from),
                        field("at_ms", &Held::at_ms));
  }
};

// The stored list; none when the value does not read as a list of records. The text read is
// wiped.
std::optional<std::vector<Held>> read_held(std::string_view json);
// The stored list, or the empty list when there is no value or it does not read.
std::expected<std::vector<Held>, MessengerError> load_held(store::Store& store);

// Keeps the share and answers its key id; none when the bytes are no root key of this account
// (nothing is stored then).
std::expected<std::optional<backup::KeyId>, MessengerError> take_share(store::Store& store,
                                                                       std::string_view user_id,
                                                                       crypto::ByteView key,
                                                                       crypto::ByteView from,
                                                                       std::int64_t at_ms);
// The share that came with a device link; empty bytes store nothing.
std::expected<std::optional<backup::KeyId>, MessengerError> take_provision_key(
    store::Store& store, std::string_view user_id, crypto::ByteView key, std::int64_t at_ms);
// The held keys of this account, in list order; records that do not decode are skipped.
std::vector<backup::RootKey> held_keys(const std::vector<Held>& held, std::string_view user_id);

// Queues the key's share to the account's other devices. The caller wakes the engine.
std::expected<void, MessengerError> queue_share(Shared& shared, const backup::RootKey& key);
// Queues the share of the key this device works with for the own devices of these signing
// keys that have not confirmed holding it (the account's other devices get a stand-in): a
// device that appears later than the shares it missed. Nothing without a remembered key, or
// when each of them confirmed it; true when a share was queued. The caller wakes the engine.
std::expected<bool, MessengerError> queue_share_for(store::Store& store, std::string_view user_id,
                                                    const std::vector<crypto::Bytes>& devices);
// Queues the confirmation that this device now holds the key of `key_id`.
std::expected<void, MessengerError> queue_held(store::Store& store, std::string_view user_id,
                                               const backup::KeyId& key_id);

// Records that `device` confirmed holding the key of `key_id` (8 bytes, else ignored).
std::expected<void, MessengerError> note_held(store::Store& store, crypto::ByteView key_id,
                                              crypto::ByteView device);

// Adds the superseded key's delete proof to the record's pending proofs; the caller saves it.
void add_proof(backup::Persisted& record, const backup::RootKey& superseded);
// The entries that are base64 of exactly 32 bytes, in order.
std::vector<crypto::SecretBytes> proofs(const std::vector<std::string>& entries);

}  // namespace orlind::messenger::backup_e2e
