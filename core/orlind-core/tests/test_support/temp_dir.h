#pragma once
// A fresh private folder (0700, made by mkdtemp) under the system's temporary folder,
// removed with everything in it when the owner goes. Creation failing throws: a test
// cannot go on without its folder.
#include <filesystem>
#include <string_view>

namespace orlind::test_support {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "orlind-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A name inside the folder; nothing is created.
  std::filesystem::path file(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace orlind::test_support
