// libprotobuf's own lines (one per string field that is not UTF-8) go to the open
// diagnostic logs at a bounded rate, and not to standard error.
#include "proto/library_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "content.pb.h"
#include "test_support/temp_dir.h"
#include "util/diag_log.h"

namespace orlind::proto {
namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LibraryLog, APeersBadStringsFillNoLogAndNoTerminal) {
  test_support::TempDir dir{"orlind-protolog"};
  route_library_log();
  route_library_log();  // a second call changes nothing
  util::DiagLog first, second;
  ASSERT_TRUE(first.open(dir.path() / "a.log"));
  ASSERT_TRUE(second.open(dir.path() / "b.log"));

  // Standard error goes to a file while the peer's bytes are parsed.
  const auto err_path = dir.path() / "stderr";
  const int saved = ::dup(2);
  const int sink = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(sink, 0);
  ::fflush(stderr);
  ::dup2(sink, 2);
  const std::string bad("\x12\x02\xc3\x28", 4);  // fallback_text that is not UTF-8
  int refused = 0;
  for (int i = 0; i < 5000; ++i) {
    v1::Content c;
    refused += !c.ParseFromString(bad);
  }
  ::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(sink);
  EXPECT_EQ(refused, 5000);

  for (const auto* name : {"a.log", "b.log"}) {
    const std::string log = read_all(dir.path() / name);
    const auto lines = count_of(log, "libprotobuf: ");
    EXPECT_GE(lines, 1u) << name;
    EXPECT_LE(lines, util::kLibraryLines) << name;
    EXPECT_NE(log.find("error core: libprotobuf: String field 'orlind.v1.Content.fallback_text'"),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(count_of(read_all(err_path), "UTF-8"), 0u);
}

}  // namespace
}  // namespace orlind::proto
