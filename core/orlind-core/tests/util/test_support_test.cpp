// The shared test helpers: private temporary folders that go with their owner, and hex.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "test_support/bytes.h"
#include "test_support/temp_dir.h"

namespace orlind::test_support {
namespace {

namespace fs = std::filesystem;

TEST(TestSupport, TempDirIsPrivateAndRemovedWithItsContentsButNotThroughLinks) {
  TempDir outside("orlind-outside");
  const fs::path kept = outside.file("kept");
  std::ofstream(kept) << "x";

  fs::path made;
  {
    TempDir dir("orlind-check");
    made = dir.path();
    EXPECT_EQ(made.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(made.filename().string().rfind("orlind-check-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::create_directories(dir.file("a/b"));
    std::ofstream(dir.file("a/b/f")) << "y";
    fs::create_symlink(outside.path(), dir.file("link"));
    TempDir other("orlind-check");
    EXPECT_NE(other.path(), made);
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::exists(kept));
}

TEST(TestSupport, HexBothWays) {
  EXPECT_EQ(unhex("0a 00FF\n7f"), (Bytes{0x0a, 0x00, 0xff, 0x7f}));
  EXPECT_EQ(unhex_text("68 69"), "hi");
  EXPECT_TRUE(unhex("").empty());
  EXPECT_THROW(unhex("0g"), std::invalid_argument);
  EXPECT_THROW(unhex("0a:0b"), std::invalid_argument);
  EXPECT_THROW(unhex("0a0"), std::invalid_argument);
  EXPECT_EQ(hex(Bytes{0x00, 0xab, 0xff}), "00abff");
  EXPECT_EQ(spaced_hex(std::string("\x0a\x00\xff", 3)), "0a 00 ff");
  EXPECT_EQ(text_of(bytes_of("hi")), "hi");
}

}  // namespace
}  // namespace orlind::test_support
