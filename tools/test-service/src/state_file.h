#pragma once
// The local mode's state file on disk: a short header (mark, format version, body length,
// SHA-256 of the body) before the saved record, read strictly and written atomically into
// a folder only its owner may enter.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orlind::testsvc {

inline constexpr std::uint32_t kStateFormatVersion = 1;
// A larger file is refused before it is read.
inline constexpr std::uint64_t kMaxStateFileBytes = 1ULL << 30;

struct StateFileError {
  enum class Kind {
    io,       // the file could not be opened, read or written; it is left as it is
    damaged,  // the file is there but is not a state file this version can read
  };
  Kind kind = Kind::io;
  std::string message;
};

// The header and the body, as written to disk.
std::string frame_state(std::string_view body);
// The body of a framed file, or why the file is not one.
std::expected<std::string, StateFileError> unframe_state(std::string_view file);

// Makes the folder (and its parents) when missing; the folder itself ends up 0700. One
// that is a link, not a folder, or another user's is refused.
std::expected<void, StateFileError> prepare_state_folder(const std::filesystem::path& dir);

// The body of the state file, or nothing when there is no file yet.
std::expected<std::optional<std::string>, StateFileError> read_state_file(
    const std::filesystem::path& file);

// Writes the body under a fresh temporary name (0600), flushes it and renames it onto the
// file, so a crash leaves either the old state or the new one.
std::expected<void, StateFileError> write_state_file(const std::filesystem::path& file,
                                                     std::string_view body);

// Moves a file that could not be read to a new name beside it ("<file>.damaged-<ms>",
// never replacing anything there); the new name.
std::expected<std::filesystem::path, StateFileError> keep_aside(const std::filesystem::path& file,
                                                                std::int64_t now_ms);

// An exclusive lock on "<file>.lock" for as long as the object lives, so two services never
// write one state file.
class StateLock {
 public:
  static std::expected<StateLock, StateFileError> take(const std::filesystem::path& file);
  StateLock(StateLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  StateLock& operator=(StateLock&& other) noexcept;
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  ~StateLock();

 private:
  explicit StateLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace orlind::testsvc
