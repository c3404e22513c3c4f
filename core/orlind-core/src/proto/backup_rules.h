// Checks of backup key shares, restore messages and history offers.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "proto/error.h"

namespace orlind::v1 {
class AttachmentVariant;
class BackupKeyHeld;
class BackupKeyShare;
class HistoryOffer;
class OwnKeyShare;
class ProfileUpdate;
}  // namespace orlind::v1

namespace orlind::proto {

inline constexpr std::size_t kVaultBytes = 57;
inline constexpr std::int64_t kRestoreLookbackMs = 2592000000;
inline constexpr std::int64_t kHistoryDefaultLifetimeMs = 86400000;

inline constexpr std::string_view kHistoryWithoutArchive = "history offer without an archive";
inline constexpr std::string_view kInvalidHistoryOffer = "invalid history offer";

// The parts of a 57-byte vault, as views into the share's bytes (nothing is copied).
struct VaultParts {
  std::string_view check_value;  // 8 bytes
  std::string_view key_id;       // 16 bytes
  std::string_view key;          // 32 bytes, secret
};

// The key identifier of an account's backup root key: SHA-256 of its user id, first 16 bytes.
std::string backup_key_identifier(std::string_view user_id);

// The share is taken only from own devices; `check_matches(check_value, key)` is the backup
// root key's own derivation. None when the share is to be ignored.
std::optional<VaultParts> read_backup_key_share(
    const v1::BackupKeyShare& share, std::string_view own_user_id,
    const std::function<bool(std::string_view check_value, std::string_view key)>& check_matches);

// The 8-byte key id of a BackupKeyHeld, or none.
std::optional<std::string> backup_key_held_id(const v1::BackupKeyHeld& held);

// A pending own key share is adopted only for the expected serial and when its secret's public
// key is the account group key's.
bool own_key_share_matches(const v1::OwnKeyShare& share, std::uint32_t expected_serial,
                           std::string_view group_key_public);

// The requester's since_ms: its restore start minus 30 days, 0 when that is not positive.
std::int64_t restore_since_ms(std::int64_t restore_started_ms);

// What a restoring device keeps of `your_profile`: the cleaned name and a valid picture,
// or none when both are empty.
std::optional<v1::ProfileUpdate> restore_hint(const v1::ProfileUpdate& your_profile);

struct HistoryJob {
  const v1::AttachmentVariant* archive = nullptr;
  std::uint32_t chats = 0;
  std::uint32_t messages = 0;
  std::int64_t expires_at_ms = 0;
};

std::expected<HistoryJob, ProtoError> accept_history_offer(const v1::HistoryOffer& offer,
                                                           std::int64_t now_ms);

}  // namespace orlind::proto
