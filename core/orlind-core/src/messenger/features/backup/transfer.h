#pragma once
// The sealed backup archive and its upload. The packed archive is sealed whole in memory
// under a key derived from the root key, the generation and the creation time ("ORBK",
// version 3, a 29-byte header, then 64 KiB segments), and sent to the service in chunks:
// create a session, patch chunks at the offset the service names, finalise with the
// digest. Within one call the service's offset is authoritative (an earlier one makes the
// client send again from there); a session a failed call leaves behind is never resumed.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "backup_service.pb.h"
#include "crypto/secret_bytes.h"
#include "messenger/base/messenger_error.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::backup {

struct RootKey;

inline constexpr std::string_view kMagic = "ORBK";
inline constexpr std::uint8_t kSealedVersion = 3;
inline constexpr std::uint64_t kHeaderSize = 29;
inline constexpr std::uint64_t kSegment = 65'536;
inline constexpr std::uint64_t kMinChunk = 65'536;
inline constexpr std::uint64_t kMaxChunk = 1'048'576;
inline constexpr std::uint64_t kMaxSealed = 8'388'608;
inline constexpr std::size_t kAnswerLimit = 65'536;
// A chunk answer that leaves the offset where it was, this many times in a row, ends the call.
inline constexpr int kMaxStalls = 3;
inline constexpr std::string_view kNoProgress = "backup upload does not move";
// The chunk requests one upload sends at most for `sealed` bytes: two per smallest chunk and
// the stalls allowed. A service that keeps moving the offset back and forth cannot hold the
// run (and the backup lock) for longer.
std::uint64_t max_chunk_requests(std::uint64_t sealed);
inline constexpr std::string_view kCannotWriteArchive = "cannot write the backup archive";

// The sealed size of a packed archive of `packed` bytes: header plus a tag per started segment.
std::uint64_t sealed_estimate(std::uint64_t packed);
// The chunk size for the service's wish.
std::uint64_t chunk_size(std::int64_t wish);
// An "Upload-Offset" value: blanks trimmed, an optional "+", decimal digits that fit 64 bits.
std::optional<std::uint64_t> upload_offset(std::string_view text);

// Seals the packed archive at `packed` (of `packed_size` bytes) and stores it as a new
// generation; `proofs` (32 bytes each) go with the creation request before the key's own.
// `sealed` runs once the sealed copy is in memory (the caller drops its plain file then).
std::expected<v1::BackupGeneration, MessengerError> upload(
    Shared& shared, const RootKey& key, const std::filesystem::path& packed,
    std::uint64_t packed_size, const std::vector<crypto::SecretBytes>& proofs,
    const std::function<void()>& sealed = {});

inline constexpr std::uint64_t kRange = 1'048'576;
inline constexpr std::size_t kRangeLimit = 1'049'600;  // a range and a little more
inline constexpr std::size_t kWholeLimit = 8'389'632;  // the largest container and a little more
inline constexpr int kMaxRetries = 5;
inline constexpr std::string_view kDamaged = "backup archive damaged";

// The sealed container of a generation, fetched in 1 MiB ranges (a service that ignores the
// range still yields it range by range). Transport failures and rate limits are retried
// five times in all, the n-th after n times `retry_delay`; a 416 ends the download early.
// A container that does not match the generation's digest is "backup archive damaged".
// `progress` is told the bytes received so far.
std::expected<crypto::Bytes, MessengerError> download(
    Shared& shared, const v1::BackupGeneration& generation, std::chrono::milliseconds retry_delay,
    const std::function<void(std::uint64_t)>& progress = {});

}  // namespace orlind::messenger::backup
