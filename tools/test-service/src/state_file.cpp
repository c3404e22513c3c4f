#include "state_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "util/encoding.h"

namespace orlind::testsvc {
namespace {

constexpr std::string_view kMark = "ORLINDLS";
constexpr std::size_t kHeaderBytes = 8 + 4 + 8 + 32;

std::unexpected<StateFileError> io_error(std::string what) {
  return std::unexpected(
      StateFileError{StateFileError::Kind::io, std::move(what) + ": " + std::strerror(errno)});
}

std::unexpected<StateFileError> damaged(std::string why) {
  return std::unexpected(StateFileError{StateFileError::Kind::damaged, std::move(why)});
}

void put_be(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint64_t get_be(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<std::uint8_t>(in[at + i]);
  return v;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so a failed close (a write that did not reach the disk) is seen.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string frame_state(std::string_view body) {
  std::string out(kMark);
  put_be(out, kStateFormatVersion, 4);
  put_be(out, body.size(), 8);
  const crypto::Sha256Digest digest = crypto::sha256(crypto::bytes_of(body));
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  out.append(body);
  return out;
}

std::expected<std::string, StateFileError> unframe_state(std::string_view file) {
  if (file.size() < kMark.size() || file.substr(0, kMark.size()) != kMark)
    return damaged("not a state file of the local service");
  if (file.size() < kHeaderBytes) return damaged("the file is cut short");
  const std::uint64_t version = get_be(file, 8, 4);
  if (version != kStateFormatVersion)
    return damaged("written in format " + std::to_string(version) + ", this service reads format " +
                   std::to_string(kStateFormatVersion));
  const std::uint64_t length = get_be(file, 12, 8);
  const std::uint64_t present = file.size() - kHeaderBytes;
  if (length > present) return damaged("the file is cut short");
  if (length < present) return damaged("the file has bytes past its end");
  const std::string_view body = file.substr(kHeaderBytes);
  const crypto::Sha256Digest digest = crypto::sha256(crypto::bytes_of(body));
  if (std::memcmp(digest.data(), file.data() + 20, digest.size()) != 0)
    return damaged("the checksum does not match: the file was changed or damaged");
  return std::string(body);
}

std::expected<void, StateFileError> prepare_state_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) {
    std::filesystem::create_directories(dir, ec);
    if (ec)
      return std::unexpected(StateFileError{StateFileError::Kind::io,
                                            "cannot make " + dir.string() + ": " + ec.message()});
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return io_error("cannot look at " + dir.string());
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(
        StateFileError{StateFileError::Kind::io, dir.string() + " is not a folder"});
  if (st.st_uid != ::geteuid())
    return std::unexpected(
        StateFileError{StateFileError::Kind::io, dir.string() + " belongs to another user"});
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return io_error("cannot make " + dir.string() + " private");
  return {};
}

std::expected<std::optional<std::string>, StateFileError> read_state_file(
    const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return io_error("cannot open " + file.string());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_error("cannot look at " + file.string());
  if (!S_ISREG(st.st_mode)) return damaged("not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxStateFileBytes)
    return damaged("larger than " + std::to_string(kMaxStateFileBytes) + " bytes");
  std::string data;
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error("cannot read " + file.string());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  auto body = unframe_state(data);
  if (!body) return std::unexpected(body.error());
  return std::optional<std::string>(std::move(*body));
}

std::expected<void, StateFileError> write_state_file(const std::filesystem::path& file,
                                                     std::string_view body) {
  const std::string framed = frame_state(body);
  const std::filesystem::path temp =
      file.string() + ".tmp-" + util::to_hex(crypto::random_bytes(6));
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return io_error("cannot make " + temp.string());
  auto fail = [&](std::string what) {
    auto err = io_error(std::move(what));
    ::unlink(temp.c_str());
    return err;
  };
  if (::fchmod(fd.get(), 0600) != 0) return fail("cannot make " + temp.string() + " private");
  if (!write_all(fd.get(), framed)) return fail("cannot write " + temp.string());
  if (::fsync(fd.get()) != 0) return fail("cannot flush " + temp.string());
  if (!fd.close()) return fail("cannot write " + temp.string());
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail("cannot replace " + file.string());
  // The rename itself reaches the disk with the folder.
  Fd dir(::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
  return {};
}

std::expected<std::filesystem::path, StateFileError> keep_aside(const std::filesystem::path& file,
                                                                std::int64_t now_ms) {
  for (int n = 0; n < 100; ++n) {
    std::string name = file.string() + ".damaged-" + std::to_string(now_ms);
    if (n > 0) name += "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
      return std::filesystem::path(name);
    if (errno != EEXIST) break;
  }
  return io_error("cannot move " + file.string() + " aside");
}

std::expected<StateLock, StateFileError> StateLock::take(const std::filesystem::path& file) {
  const std::string path = file.string() + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return io_error("cannot open " + path);
  StateLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return std::unexpected(StateFileError{
          StateFileError::Kind::io, file.string() + " is in use by another running service"});
    return io_error("cannot lock " + path);
  }
  return lock;
}

StateLock& StateLock::operator=(StateLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

StateLock::~StateLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orlind::testsvc
