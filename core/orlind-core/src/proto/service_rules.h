// Small rules of the account service's bodies: bots, backups, contact lookup, uploads.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/error.h"

namespace orlind::v1 {
class AttachmentReady;
class BackupKey;
class BackupUploadCreated;
class BotInfo;
class ContactMatch;
class DiscoverySettingsRequest;
class LookupContactsResponse;
class UploadCreated;
}  // namespace orlind::v1

namespace orlind::proto {

// Bots: the client keeps only whether the status is 1, and a start time only while online.
struct BotState {
  bool active = false;
  bool online = false;
  std::optional<std::int64_t> online_since_ms;
};
BotState bot_state(const v1::BotInfo& bot);

// Backups.
inline constexpr std::int64_t kMinBackupChunk = 65536;
inline constexpr std::int64_t kMaxBackupChunk = 1048576;
inline constexpr std::uint32_t kMaxHandoffWaitMs = 25000;
inline constexpr std::string_view kBadHandoffTicket = "bad handoff ticket";
inline constexpr std::string_view kBadBackupKey = "bad backup key";

std::int64_t backup_chunk_bytes(const v1::BackupUploadCreated& created);

// The hand-off's 16 bytes from its 32-digit id.
std::expected<std::string, ProtoError> handoff_id_bytes(std::string_view id);
std::string handoff_id_text(std::string_view id_bytes);  // 32 lowercase hex digits

std::uint32_t handoff_wait_ms(std::int64_t time_left_ms);

// The escrowed key is taken only when it is 32 bytes with an 8-byte id that `derive_id`
// computes from it.
std::expected<void, ProtoError> check_backup_key(
    const v1::BackupKey& key, const std::function<std::string(std::string_view key)>& derive_id);

// Contact discovery: empty and repeated numbers dropped, batches of at most 500 in order.
inline constexpr std::size_t kContactLookupBatch = 500;
std::vector<std::vector<std::string>> contact_lookup_batches(std::span<const std::string> phones);

// The matches of an answer that name a number of the batch and a user.
void keep_batch_matches(std::span<const std::string> batch,
                        const v1::LookupContactsResponse& answer,
                        std::vector<v1::ContactMatch>& out);

// The discovery setting's body: empty to read, or the new value.
v1::DiscoverySettingsRequest discovery_request(std::optional<bool> hidden);

// Uploads: the service's chunk limit under the uploader's own cap (0 leaves the cap).
std::int64_t upload_chunk_bytes(const v1::UploadCreated& created, std::int64_t own_cap);

// A finished upload whose digest the service reports differently failed.
bool attachment_ready_matches(const v1::AttachmentReady& ready, std::string_view sent_sha256);

}  // namespace orlind::proto
