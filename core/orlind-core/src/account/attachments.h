#pragma once
// Encrypted attachment files: a fresh key per file, the sealed stream produced on the fly
// from the plain file (any byte range, for resumable uploads), its digest, and the opening
// of a downloaded sealed file into a plain copy. No sealed copy of a file is ever written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "crypto/bytes.h"
#include "crypto/hash.h"
#include "crypto/secret_bytes.h"
#include "crypto/segments.h"

namespace orlind::account::attachments {

enum class FileErrorKind {
  io,       // a file could not be opened, read, written or renamed
  changed,  // the plain file is shorter than the length it was planned with
  invalid,  // a key of the wrong length, a sealed length no plain length gives
  size,     // the plain size is not the one expected
  auth,     // a segment does not authenticate: wrong key, flipped or moved bytes
};

// Texts name the file's role and the failure, never key material or file contents.
struct FileError {
  FileErrorKind kind = FileErrorKind::io;
  std::string message;
};

template <class T>
using FileResult = std::expected<T, FileError>;

// The 32-byte key of one attachment variant, from the system's secure random source.
crypto::SecretBytes new_key();

// Length of the sealed stream of `plain_len` plain bytes.
inline std::uint64_t sealed_size(std::uint64_t plain_len) {
  return crypto::segments::sealed_size(plain_len);
}

// The sealed stream of one open plain file. Reads with positioned reads, so ranges may be
// asked in any order; a file that has become shorter than `plain_len` is an error, never
// a stream of other bytes.
class Sealer {
 public:
  static FileResult<Sealer> open(const std::filesystem::path& plain_file, crypto::ByteView key,
                                 std::uint64_t plain_len, crypto::ByteView associated_data = {});
  Sealer(Sealer&& other) noexcept;
  Sealer& operator=(Sealer&& other) noexcept;
  Sealer(const Sealer&) = delete;
  Sealer& operator=(const Sealer&) = delete;
  ~Sealer();

  std::uint64_t plain_size() const { return plain_len_; }
  std::uint64_t sealed_size() const { return attachments::sealed_size(plain_len_); }

  // The bytes from `offset` to min(offset + length, sealed size) of the sealed stream,
  // sealing only the segments that overlap them; empty at or past the end.
  FileResult<crypto::Bytes> range(std::uint64_t offset, std::uint64_t length) const;

  // SHA-256 over the sealed segments in order: the digest of the whole sealed stream.
  FileResult<crypto::Sha256Digest> digest() const;
  static FileResult<crypto::Sha256Digest> digest(crypto::ByteView key,
                                                 const std::filesystem::path& plain_file,
                                                 std::uint64_t plain_len);

 private:
  Sealer(int fd, crypto::SecretBytes key, crypto::Bytes aad, std::uint64_t plain_len)
      : fd_(fd), key_(std::move(key)), aad_(std::move(aad)), plain_len_(plain_len) {}
  // Seals segment `index` into `out` (exactly its sealed length); `plain` is scratch.
  FileResult<void> seal_segment(std::uint64_t index, crypto::Bytes& plain,
                                std::span<std::uint8_t> out) const;
  std::uint64_t segment_sealed_len(std::uint64_t index) const;

  int fd_ = -1;
  crypto::SecretBytes key_;
  crypto::Bytes aad_;
  std::uint64_t plain_len_ = 0;
};

// SHA-256 of a file's bytes as they are (a downloaded sealed file).
FileResult<crypto::Sha256Digest> file_digest(const std::filesystem::path& path);

// Opens the sealed file at `sealed_file` into `target`. The plain bytes go to a new file
// (mode 0600) beside the target that is renamed onto it only once every segment opened and
// the size matched, so a failure leaves the target as it was and no partial plain copy.
FileResult<void> decrypt_file_aad(const std::filesystem::path& sealed_file, crypto::ByteView key,
                                  crypto::ByteView associated_data,
                                  std::optional<std::uint64_t> expected_plain_size,
                                  const std::filesystem::path& target);

}  // namespace orlind::account::attachments
