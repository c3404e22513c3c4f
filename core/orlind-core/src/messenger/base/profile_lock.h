#pragma once
// One open messenger per database: a process-wide list of the databases held open and an
// advisory lock (flock) on a lock file beside each, so another process is refused too.
// The lock sits on a file of its own: closing a second descriptor of the database file
// itself would drop the locks SQLite holds on it in this process.
#include <filesystem>
#include <optional>
#include <string>

namespace orlind::messenger {

class ProfileLock {
 public:
  // Nothing when this process or another one holds the database's lock, or when the
  // lock file cannot be made.
  static std::optional<ProfileLock> take(const std::filesystem::path& db_file);

  ProfileLock(ProfileLock&& other) noexcept;
  ProfileLock& operator=(ProfileLock&& other) noexcept;
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
  ~ProfileLock() { release(); }

  void release();

 private:
  ProfileLock(std::string key, int fd) : key_(std::move(key)), fd_(fd) {}

  std::string key_;
  int fd_ = -1;
};

}  // namespace orlind::messenger
