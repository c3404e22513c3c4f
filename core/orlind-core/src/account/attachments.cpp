#include "account/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "crypto/random.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::account::attachments {
namespace {

namespace seg = crypto::segments;

FileError io_error(std::string what) {
  return FileError{FileErrorKind::io, what + ": " + std::strerror(errno)};
}

// An fd closed when the scope ends unless released.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Reads exactly `out.size()` bytes at `at`; false at an early end of file.
FileResult<bool> read_at(int fd, std::span<std::uint8_t> out, std::uint64_t at) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("read"));
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

FileResult<void> write_all(int fd, crypto::ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("write"));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

FileResult<std::uint64_t> size_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(io_error("stat"));
  if (!S_ISREG(st.st_mode)) return std::unexpected(FileError{FileErrorKind::io, "not a file"});
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

crypto::SecretBytes new_key() {
  return crypto::random_secret(seg::kKeyBytes);
}

FileResult<Sealer> Sealer::open(const std::filesystem::path& plain_file, crypto::ByteView key,
                                std::uint64_t plain_len, crypto::ByteView associated_data) {
  if (key.size() != seg::kKeyBytes) {
    return std::unexpected(FileError{FileErrorKind::invalid, "attachment key is not 32 bytes"});
  }
  Fd fd(::open(plain_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return std::unexpected(io_error("cannot open the source file"));
  auto len = size_of(fd.fd);
  ORLIND_TRY(len);
  if (*len < plain_len) {
    return std::unexpected(
        FileError{FileErrorKind::changed, "source file is shorter than planned"});
  }
  return Sealer(fd.release(), crypto::SecretBytes(key),
                crypto::Bytes(associated_data.begin(), associated_data.end()), plain_len);
}

Sealer::Sealer(Sealer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      key_(std::move(other.key_)),
      aad_(std::move(other.aad_)),
      plain_len_(other.plain_len_) {}

Sealer& Sealer::operator=(Sealer&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    key_ = std::move(other.key_);
    aad_ = std::move(other.aad_);
    plain_len_ = other.plain_len_;
  }
  return *this;
}

Sealer::~Sealer() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t Sealer::segment_sealed_len(std::uint64_t index) const {
  return std::min<std::uint64_t>(seg::kPlainBytes, plain_len_ - index * seg::kPlainBytes) +
         seg::kTagBytes;
}

FileResult<void> Sealer::seal_segment(std::uint64_t index, crypto::Bytes& plain,
                                      std::span<std::uint8_t> out) const {
  const std::uint64_t count = seg::count_for_plain(plain_len_);
  const std::size_t len = out.size() - seg::kTagBytes;
  plain.resize(len);
  auto full = read_at(fd_, plain, index * seg::kPlainBytes);
  ORLIND_TRY(full);
  if (!*full) {
    return std::unexpected(
        FileError{FileErrorKind::changed, "source file is shorter than planned"});
  }
  if (auto ok = seg::seal(key_.view(), index, index + 1 == count, plain, aad_, out); !ok) {
    return std::unexpected(FileError{FileErrorKind::invalid, ok.error().message});
  }
  return {};
}

FileResult<crypto::Bytes> Sealer::range(std::uint64_t offset, std::uint64_t length) const {
  const std::uint64_t total = sealed_size();
  crypto::Bytes out;
  if (offset >= total || length == 0) return out;
  const std::uint64_t end = offset + std::min(length, total - offset);
  out.resize(static_cast<std::size_t>(end - offset));
  crypto::Bytes plain, partial(seg::kSealedBytes);
  plain.reserve(seg::kPlainBytes);
  for (std::uint64_t i = offset / seg::kSealedBytes; i * seg::kSealedBytes < end; ++i) {
    const std::uint64_t seg_start = i * seg::kSealedBytes;
    const std::uint64_t seg_len = segment_sealed_len(i);
    const std::uint64_t from = std::max(offset, seg_start) - seg_start;
    const std::uint64_t to = std::min(end - seg_start, seg_len);
    std::uint8_t* dest = out.data() + (seg_start + from - offset);
    if (from == 0 && to == seg_len) {
      // A segment wholly inside the range is sealed in place.
      auto ok = seal_segment(i, plain, std::span<std::uint8_t>(dest, seg_len));
      ORLIND_TRY(ok);
      continue;
    }
    std::span<std::uint8_t> whole(partial.data(), seg_len);
    ORLIND_TRY(seal_segment(i, plain, whole));
    std::memcpy(dest, whole.data() + from, to - from);
  }
  return out;
}

FileResult<crypto::Sha256Digest> Sealer::digest() const {
  crypto::Sha256 hash;
  crypto::Bytes plain, sealed(seg::kSealedBytes);
  const std::uint64_t count = seg::count_for_plain(plain_len_);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::span<std::uint8_t> out(sealed.data(), segment_sealed_len(i));
    ORLIND_TRY(seal_segment(i, plain, out));
    hash.update(out);
  }
  return hash.finish();
}

FileResult<crypto::Sha256Digest> Sealer::digest(crypto::ByteView key,
                                                const std::filesystem::path& plain_file,
                                                std::uint64_t plain_len) {
  auto sealer = open(plain_file, key, plain_len);
  ORLIND_TRY(sealer);
  return sealer->digest();
}

FileResult<crypto::Sha256Digest> file_digest(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return std::unexpected(io_error("cannot open the file"));
  crypto::Sha256 hash;
  crypto::Bytes buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd.fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("read"));
    }
    if (n == 0) break;
    hash.update(crypto::ByteView(buf.data(), static_cast<std::size_t>(n)));
  }
  return hash.finish();
}

FileResult<void> decrypt_file_aad(const std::filesystem::path& sealed_file, crypto::ByteView key,
                                  crypto::ByteView associated_data,
                                  std::optional<std::uint64_t> expected_plain_size,
                                  const std::filesystem::path& target) {
  if (key.size() != seg::kKeyBytes) {
    return std::unexpected(FileError{FileErrorKind::invalid, "attachment key is not 32 bytes"});
  }
  Fd in(::open(sealed_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return std::unexpected(io_error("cannot open the encrypted file"));
  auto sealed_len = size_of(in.fd);
  ORLIND_TRY(sealed_len);
  const auto plain_len = seg::plain_size(*sealed_len);
  if (!plain_len) {
    return std::unexpected(
        FileError{FileErrorKind::invalid, "encrypted file length fits no plain length"});
  }
  if (expected_plain_size && *expected_plain_size != *plain_len) {
    return std::unexpected(FileError{FileErrorKind::size, "encrypted file has another size"});
  }

  // A name of our own beside the target, so the rename stays in one file system.
  std::filesystem::path temp = target;
  temp += ".part-" + util::to_hex(crypto::random_bytes(8));
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.fd < 0) return std::unexpected(io_error("cannot create the decrypted file"));
  struct RemoveUnlessKept {
    const std::filesystem::path& path;
    bool keep = false;
    ~RemoveUnlessKept() {
      if (!keep) ::unlink(path.c_str());
    }
  } cleanup{temp};

  // Segments are read and written a batch at a time, to keep system calls few.
  constexpr std::uint64_t kBatch = 16;
  const std::uint64_t count = seg::count_for_plain(*plain_len);
  crypto::Bytes sealed(kBatch * seg::kSealedBytes), plain(kBatch * seg::kPlainBytes);
  for (std::uint64_t first = 0; first < count; first += kBatch) {
    const std::uint64_t at = first * seg::kSealedBytes;
    const std::size_t len = static_cast<std::size_t>(
        std::min<std::uint64_t>(kBatch * seg::kSealedBytes, *sealed_len - at));
    auto full = read_at(in.fd, std::span<std::uint8_t>(sealed.data(), len), at);
    ORLIND_TRY(full);
    if (!*full) return std::unexpected(FileError{FileErrorKind::io, "encrypted file shrank"});
    std::size_t plain_done = 0;
    for (std::size_t off = 0; off < len; off += seg::kSealedBytes) {
      const std::uint64_t i = first + off / seg::kSealedBytes;
      const std::size_t n = std::min<std::size_t>(seg::kSealedBytes, len - off);
      std::span<std::uint8_t> out_seg(plain.data() + plain_done, n - seg::kTagBytes);
      if (auto ok = seg::open(key, i, i + 1 == count, crypto::ByteView(sealed.data() + off, n),
                              associated_data, out_seg);
          !ok) {
        crypto::wipe(plain);
        return std::unexpected(
            FileError{FileErrorKind::auth, "encrypted file does not authenticate"});
      }
      plain_done += out_seg.size();
    }
    if (auto ok = write_all(out.fd, crypto::ByteView(plain.data(), plain_done)); !ok) {
      crypto::wipe(plain);
      return std::unexpected(ok.error());
    }
  }
  crypto::wipe(plain);
  if (::close(out.release()) != 0) return std::unexpected(io_error("close"));
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return std::unexpected(io_error("cannot move the decrypted file into place"));
  }
  cleanup.keep = true;
  return {};
}

}  // namespace orlind::account::attachments
