#include "messenger/base/profile_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace orlind::messenger {

namespace fs = std::filesystem;

namespace {

struct Registry {
  std::mutex mutex;
  std::set<std::string> open;
};

// Never destroyed: a messenger may still be closing on a library thread while the
// process's statics are torn down at exit, and its lock must find the registry then.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// One name for one database however the folder was spelled.
std::string key_of(const fs::path& db_file) {
  std::error_code ec;
  auto folder = fs::weakly_canonical(db_file.parent_path(), ec);
  if (ec) folder = fs::absolute(db_file.parent_path(), ec);
  return (folder / db_file.filename()).string();
}

}  // namespace

std::optional<ProfileLock> ProfileLock::take(const fs::path& db_file) {
  auto key = key_of(db_file);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.open.contains(key)) return std::nullopt;
  const std::string lock_file = key + ".lock";
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  r.open.insert(key);
  return ProfileLock(std::move(key), fd);
}

ProfileLock::ProfileLock(ProfileLock&& other) noexcept
    : key_(std::move(other.key_)), fd_(std::exchange(other.fd_, -1)) {}

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
  if (this != &other) {
    release();
    key_ = std::move(other.key_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void ProfileLock::release() {
  if (fd_ < 0) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  ::close(fd_);  // drops the flock
  fd_ = -1;
  r.open.erase(key_);
}

}  // namespace orlind::messenger
