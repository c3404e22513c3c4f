#pragma once
// Bringing a stored backup generation back into the profile: download the sealed container,
// check its header against the key, open it, unpack it within a fixed bound, import the
// history and apply the backup's own records (settings and bots only where the device has
// none yet, the own photo only where no file is there). The plain work files are 0600 and
// removed as soon as the next stage has read them; a failed attempt may leave some, which
// the caller removes with `remove_work`. The whole restore holds the backup lock, waiting
// for a running upload; the store lock is taken per step, never across a request.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>

#include "backup_service.pb.h"
#include "crypto/bytes.h"
#include "messenger/base/messenger_error.h"
#include "messenger/features/backup/backup_types.h"
#include "messenger/features/backup/runtime.h"
#include "messenger/records/backup/root_key.h"

namespace orlind::messenger {
class Shared;
}
namespace orlind::messenger::media {
class MediaState;
}

namespace orlind::messenger::backup {

inline constexpr std::string_view kInBlob = "in.blob";
inline constexpr std::string_view kInPacked = "in.packed";
inline constexpr std::string_view kInPlain = "in.jsonl";
inline constexpr std::string_view kOtherKey = "backup of another key";
inline constexpr std::string_view kUnreadable = "backup archive unreadable";
// No archive the upload writes comes near this (its export stops at 7.5 MiB of history plus
// the extra records); anything that unpacks beyond it is damaged.
inline constexpr std::uint64_t kMaxUnpacked = 33'554'432;
// The largest zstd window a packed archive may ask for (the packer's level uses 4 MiB).
inline constexpr int kMaxWindowLog = 24;

// Unpacks a packed archive (4-byte big-endian frame length, one zstd frame, padding) into
// `plain` (created 0600). A length past the file, a frame that does not decode or end where
// the length says, a window over `kMaxWindowLog`, or more than `limit` bytes out is
// "backup archive damaged"; so is a file that cannot be read or written. Memory stays at the
// decoder's window and two small buffers whatever the input.
std::expected<void, MessengerError> unpack_file(const std::filesystem::path& packed,
                                                const std::filesystem::path& plain,
                                                std::uint64_t limit = kMaxUnpacked);

// Applies the backup's own records found in `plain`; "backup archive unreadable" when the
// file cannot be read as UTF-8 text. Values the device has already stay; the media policy
// that results is put in force in `media`.
std::expected<void, MessengerError> apply_extras(Shared& shared, media::MediaState& media,
                                                 const std::filesystem::path& plain);

// One generation: download, open, unpack, import, extra records. A generation of another key
// is "backup of another key", one over 8 MiB "backup archive too large", both before any
// request; every fault of the container
// is "backup archive damaged"; service failures come as the backup client maps them.
std::expected<RestoreOutcome, MessengerError> restore_one(Shared& shared, media::MediaState& media,
                                                          RestoreRun& run, const RootKey& key,
                                                          const v1::BackupGeneration& generation);

// The backup state's baseline becomes the local counts. Takes the store handle itself.
std::expected<void, MessengerError> adopt(Shared& shared);

// The restore after registration: the service's generations of this key, current ones first
// and the newest first, until one restores. None restorable answers an empty outcome unless
// the last failure was the service's, or one of them opened under the key and was damaged:
// then "backup archive damaged". Fails with the closed error on a closed messenger.
std::expected<RestoreOutcome, MessengerError> backup_restore(Shared& shared,
                                                             media::MediaState& media,
                                                             Runtime& backup, RestoreRun& run,
                                                             crypto::ByteView key_bytes);

// The restore of a generation made with another, older key of the account (one received by
// hand-off, say), leaving the key this device keeps as it is. With the kept key itself it
// answers an empty outcome without asking the service. The service's generations of that key
// are tried in its order until one restores; a store failure or a closed messenger ends the
// run, any other failure moves on. After a restore the key's delete proof waits for the next
// upload and the backup is marked dirty; with a kept key the baseline becomes the local
// counts. Fails with the closed error on a closed messenger.
std::expected<RestoreOutcome, MessengerError> late_restore(Shared& shared, media::MediaState& media,
                                                           Runtime& backup, RestoreRun& run,
                                                           crypto::ByteView key_bytes);

}  // namespace orlind::messenger::backup
