#pragma once
// One backup run: change detection, the key check, the export of the history with the
// backup's own records, packing with zstd, the guards that keep the service's copy, the
// sealed upload, and the outcome in the backup state. The plain work files (0600) live in
// the profile folder only while a run needs them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "backup_service.pb.h"
#include "crypto/bytes.h"
#include "messenger/base/holders.h"
#include "messenger/base/messenger_error.h"
#include "messenger/features/backup/detect.h"
#include "messenger/records/backup/root_key.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::backup {

inline constexpr std::string_view kOutPlain = "out.jsonl";
inline constexpr std::string_view kOutPacked = "out.packed";
inline constexpr std::string_view kWorkSuffixes[] = {"out.jsonl", "out.packed", "in.blob",
                                                     "in.jsonl", "in.packed"};
inline constexpr int kZstdLevel = 9;
inline constexpr std::int64_t kDefaultWindowMs = 2'592'000'000;  // 30 days
inline constexpr std::int64_t kRenewAfterMs = 604'799'999;       // renewal: above this
inline constexpr std::int64_t kRemoteCheckMs = 3'600'000;
inline constexpr std::uint64_t kOwnPhotoMax = 2'097'152;
inline constexpr std::string_view kBusy = "backup busy";
inline constexpr std::string_view kBadKey = "bad backup key";
inline constexpr std::string_view kForeignKey = "backup key of another account";
inline constexpr std::string_view kTooLarge = "backup archive too large";

// "orlind-<profile hash>-backup.<suffix>" in the profile folder.
std::filesystem::path work_file(const Shared& shared, std::string_view suffix);
// Deletes every backup work file, with the temporary names of a decryption that a crash
// cut short ("<work file>.part-<16 hex>"); a missing one is normal, failures are ignored.
// Run at the end of every run and when the profile opens.
void remove_work(const Shared& shared);
// The key of the 57-byte form, checked against the account.
std::expected<RootKey, MessengerError> root_key(const Shared& shared, crypto::ByteView bytes);

// Packs `plain` into `packed` (0600): 4-byte big-endian length, one zstd frame, zero padding
// to a multiple of 64 KiB. The padded size, or "cannot write the backup archive".
std::expected<std::uint64_t, MessengerError> pack(const std::filesystem::path& plain,
                                                  const std::filesystem::path& packed);
// SHA-256 (hex) over every line after the first, each with its line break.
std::expected<std::string, MessengerError> content_digest(const std::filesystem::path& plain);

namespace done {
struct Uploaded {
  v1::BackupGeneration generation;
  std::string content;
  KeyId key_id{};
  bool proofs_sent = false;
};
struct Unchanged {};
struct Kept {
  std::string reason;
};
}  // namespace done
using Done = std::variant<done::Uploaded, done::Unchanged, done::Kept>;

// The whole run; "backup busy" at once while another run or a restore holds the lock.
std::expected<Status, MessengerError> backup_upload(Shared& shared, Runtime& backup,
                                                    NetworkIdentity& network,
                                                    crypto::ByteView key_bytes);

}  // namespace orlind::messenger::backup
