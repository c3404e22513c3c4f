#pragma once
// The segmented form of encrypted files: the plain bytes cut into segments of 64 KiB, each
// sealed alone with ChaCha20-Poly1305 under the file's key, so any range of the sealed stream
// can be produced or checked without the rest. A segment's nonce carries its index and
// whether it is the last one, so segments cannot be moved, dropped or cut off at the end
// without the opening failing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "crypto/bytes.h"
#include "crypto/error.h"

namespace orlind::crypto::segments {

inline constexpr std::uint64_t kPlainBytes = 65536;
inline constexpr std::uint64_t kTagBytes = 16;
inline constexpr std::uint64_t kSealedBytes = kPlainBytes + kTagBytes;
inline constexpr std::size_t kKeyBytes = 32;

// Segments of a plain length: ceil(len / 64 KiB), at least one (an empty file has one).
std::uint64_t count_for_plain(std::uint64_t plain_len);
// plain length + 16 per segment. Saturates instead of wrapping for absurd lengths.
std::uint64_t sealed_size(std::uint64_t plain_len);
// The plain length whose sealed form is exactly `sealed_len`, or nothing when no plain length
// gives it (too short, or a last segment that the sizing rule never makes).
std::optional<std::uint64_t> plain_size(std::uint64_t sealed_len);

// Seals one segment of at most 64 KiB into `out` (plain size + 16 bytes). Only the last
// segment of a file may be shorter than 64 KiB, and only it may be empty.
Result<void> seal(ByteView key, std::uint64_t index, bool last, ByteView plain,
                  ByteView associated_data, std::span<std::uint8_t> out);
// Opens one sealed segment into `out` (sealed size - 16 bytes); DecryptFailed when it does
// not authenticate as segment `index` (and as the last one when `last`).
Result<void> open(ByteView key, std::uint64_t index, bool last, ByteView sealed,
                  ByteView associated_data, std::span<std::uint8_t> out);

}  // namespace orlind::crypto::segments
