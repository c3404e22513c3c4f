#pragma once
// The profile's backup state: one record under meta "backup_state", sealed by the store like
// every meta value, written as compact JSON with every key present in a fixed order. It has no
// lock of its own: a caller holds the shared state's store handle from its `load` to its
// `save`, so two read-modify-writes never interleave.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/pairs.h"
#include "json/record.h"
#include "messenger/base/messenger_error.h"

namespace orlind::store {
class Store;
}

namespace orlind::messenger::backup_guard {

// Chats, contacts and messages: what a backup holds, or what the profile holds now.
struct Counts {
  std::uint64_t chats = 0;
  std::uint64_t contacts = 0;
  std::uint64_t messages = 0;

  bool operator==(const Counts&) const = default;
  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("chats", &Counts::chats).defaulted(),
                        field("contacts", &Counts::contacts).defaulted(),
                        field("messages", &Counts::messages).defaulted());
  }
};

}  // namespace orlind::messenger::backup_guard

namespace orlind::messenger::backup_e2e {

// Where a root key of a given id is kept; when an id appears more than once the last counts.
struct VaultFact {
  std::string key_id;  // base64 of the 8-byte key id
  bool cloud = false;
  bool icloud = false;
  std::int64_t cloud_since_ms = 0;
  std::int64_t last_ms = 0;

  bool operator==(const VaultFact&) const = default;
  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("key_id", &VaultFact::key_id).defaulted(),
                        field("cloud", &VaultFact::cloud).defaulted(),
                        field("icloud", &VaultFact::icloud).defaulted(),
                        field("cloud_since_ms", &VaultFact::cloud_since_ms).defaulted(),
                        field("last_ms", &VaultFact::last_ms).defaulted());
  }
};

// An acknowledged key share: (base64 key id, base64 identifier of the holding device),
// written as a two-element array.
using Ack = std::pair<std::string, std::string>;

using AckList = json::PairList<std::string, std::string>;

struct Holders {
  bool vault_cloud = false;
  bool icloud = false;
  std::vector<VaultFact> vaults;      // oldest first
  std::vector<Ack> acks;              // oldest first
  std::vector<std::string> passkey;   // base64 key ids wrapped with a passkey
  std::vector<std::string> recovery;  // base64 key ids wrapped with a recovery key

  bool operator==(const Holders&) const = default;
  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("vault_cloud", &Holders::vault_cloud).defaulted(),
                        field("icloud", &Holders::icloud).defaulted(),
                        field("vaults", &Holders::vaults).defaulted(),
                        field("acks", &Holders::acks).coded<AckList>().defaulted(),
                        field("passkey", &Holders::passkey).defaulted(),
                        field("recovery", &Holders::recovery).defaulted());
  }
};

// What the service last said about the generations it keeps.
struct Remote {
  std::string current_key_id;
  std::string orphan_key_id;
  std::int64_t orphan_until_ms = 0;
  std::int64_t checked_ms = 0;

  bool operator==(const Remote&) const = default;
  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("current_key_id", &Remote::current_key_id).defaulted(),
                        field("orphan_key_id", &Remote::orphan_key_id).defaulted(),
                        field("orphan_until_ms", &Remote::orphan_until_ms).defaulted(),
                        field("checked_ms", &Remote::checked_ms).defaulted());
  }
};

}  // namespace orlind::messenger::backup_e2e

namespace orlind::messenger::backup {

inline constexpr std::string_view kStateKey = "backup_state";
inline constexpr std::int64_t kMaxJitterMs = 10'800'000;  // 3 hours
inline constexpr std::uint32_t kArchiveFormat = 3;

struct Persisted {
  std::int64_t dirty_since_ms = 0;  // 0: the data matches the last backup
  std::int64_t last_upload_ms = 0;
  std::int64_t last_attempt_ms = 0;
  std::uint64_t generation = 0;
  std::uint64_t size = 0;
  std::string fingerprint;
  std::optional<std::string> error;  // kind text of the last failure; none after a success
  std::int64_t jitter_ms = 0;        // 1..kMaxJitterMs once loaded
  std::string escrowed_key_id;
  std::string content;
  std::uint32_t format = 0;
  std::optional<backup_guard::Counts> base;  // the overwrite guard's baseline
  bool allow_shrink = false;
  std::string uploaded_key_id;
  std::vector<std::string> pending_proofs;
  backup_e2e::Holders holders;
  backup_e2e::Remote remote;
  bool escrow_deleted = false;

  bool operator==(const Persisted&) const = default;
  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("dirty_since_ms", &Persisted::dirty_since_ms).defaulted(),
                        field("last_upload_ms", &Persisted::last_upload_ms).defaulted(),
                        field("last_attempt_ms", &Persisted::last_attempt_ms).defaulted(),
                        field("generation", &Persisted::generation).defaulted(),
                        field("size", &Persisted::size).defaulted(),
                        field("fingerprint", &Persisted::fingerprint).defaulted(),
                        field("error", &Persisted::error).write_null(),
                        field("jitter_ms", &Persisted::jitter_ms).defaulted(),
                        field("escrowed_key_id", &Persisted::escrowed_key_id).defaulted(),
                        field("content", &Persisted::content).defaulted(),
                        field("format", &Persisted::format).defaulted(),
                        field("base", &Persisted::base).write_null(),
                        field("allow_shrink", &Persisted::allow_shrink).defaulted(),
                        field("uploaded_key_id", &Persisted::uploaded_key_id).defaulted(),
                        field("pending_proofs", &Persisted::pending_proofs).defaulted(),
                        field("holders", &Persisted::holders).defaulted(),
                        field("remote", &Persisted::remote).defaulted(),
                        field("escrow_deleted", &Persisted::escrow_deleted).defaulted());
  }
};

// The compact JSON of the record; none for a text that is not a readable record (not JSON, a
// key given twice, a value of the wrong type, trailing data).
std::string to_text(const Persisted& record);
std::optional<Persisted> from_text(std::string_view text);

// The record, or the store's error (a value whose seal does not open among them; nothing is
// written then). A missing or unreadable record reads as the default one; a record without a
// jitter gets one drawn and is saved before it is returned. The caller holds the store handle.
std::expected<Persisted, MessengerError> load(store::Store& store);
// Writes the whole record. The caller holds the store handle.
std::expected<void, MessengerError> save(store::Store& store, const Persisted& record);
// Marks that the person removed data themselves, so the next upload may hold less than the
// baseline; saves only when the mark was not set. The caller holds the store handle.
std::expected<void, MessengerError> allow_shrink(store::Store& store);

}  // namespace orlind::messenger::backup
