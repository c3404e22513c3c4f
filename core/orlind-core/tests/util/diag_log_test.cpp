// The diagnostic log: a private file that is never followed through a link, lines that a
// text from outside cannot split or stretch, a size bound kept by moving the file aside,
// whole lines from many threads, and the rate gate for process-wide library lines.
#include "util/diag_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "test_support/temp_dir.h"

namespace orlind::util {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class DiagLogTest : public ::testing::Test {
 protected:
  test_support::TempDir dir{"orlind-diag"};
  fs::path file = dir.path() / "account.log";
};

TEST_F(DiagLogTest, TheFileIsTheUsersAloneAndALinkIsNotFollowed) {
  {
    const mode_t before = ::umask(0);
    DiagLog log;
    EXPECT_TRUE(log.open(file));
    ::umask(before);
    log.write(LogArea::store, LogLevel::error, "first");
    EXPECT_EQ(mode_of(file), 0600u);
  }
  // A file left readable by others is made private when opened again, and appended to.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  {
    DiagLog log;
    ASSERT_TRUE(log.open(file));
    log.write(LogArea::store, LogLevel::error, "second");
  }
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(lines_of(file).size(), 2u);

  // A link in the log's place is refused; its target is not touched.
  const fs::path target = dir.path() / "elsewhere";
  std::ofstream(target) << "kept\n";
  const fs::path link = dir.path() / "linked.log";
  fs::create_symlink(target, link);
  DiagLog log;
  EXPECT_FALSE(log.open(link));
  EXPECT_FALSE(log.is_open());
  log.write(LogArea::core, LogLevel::warn, "lost");
  EXPECT_EQ(lines_of(target), std::vector<std::string>{"kept"});
}

TEST_F(DiagLogTest, ALineFromOutsideCannotForgeAnotherOrGrowWithoutEnd) {
  DiagLog log;
  ASSERT_TRUE(log.open(file));
  log.write(LogArea::messenger, LogLevel::warn,
            "envelope 1 from bob\n2026-01-01T00:00:00.000Z info core: forged\r\x1b[2J\xc2\x85x");
  log.write(LogArea::messenger, LogLevel::warn, std::string(5000, 'a') + "\xe2\x82\xac");
  log.write(LogArea::messenger, LogLevel::warn, "bad \xff utf-8");
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" warn messenger: envelope 1 from bob 2026-01-01"), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find('\r'), std::string::npos);
  EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
  EXPECT_EQ(lines[0].find("\xc2\x85"), std::string::npos);
  EXPECT_LE(lines[1].size(), DiagLog::kMaxLine + 64);
  EXPECT_NE(lines[2].find("bad \xef\xbf\xbd utf-8"), std::string::npos);
  EXPECT_EQ(clean_log_text(std::string(DiagLog::kMaxLine - 1, 'a') + "\xe2\x82\xac").size(),
            DiagLog::kMaxLine - 1)
      << "a cut never splits a character";
}

TEST_F(DiagLogTest, AFullFileMovesAsideSoTheTwoStayWithinTheBound) {
  constexpr std::uint64_t kBound = 4096;
  DiagLog log;
  ASSERT_TRUE(log.open(file, kBound));
  for (int i = 0; i < 500; ++i)
    log.write(LogArea::store, LogLevel::error, "line " + std::to_string(i) + std::string(60, '.'));
  fs::path older = file;
  older += ".1";
  EXPECT_LE(fs::file_size(file), kBound);
  EXPECT_LE(fs::file_size(older), kBound);
  EXPECT_GT(fs::file_size(older), kBound / 2);
  EXPECT_EQ(mode_of(older), 0600u);
  const auto newest = lines_of(file);
  ASSERT_FALSE(newest.empty());
  EXPECT_NE(newest.back().find("line 499."), std::string::npos);
  const auto before = lines_of(older);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.back().substr(0, 30).find("line 499."), std::string::npos);
  EXPECT_LT(before.size() + newest.size(), 500u) << "the oldest lines are gone";
}

TEST_F(DiagLogTest, ThreadsWriteWholeLines) {
  DiagLog log;
  ASSERT_TRUE(log.open(file));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        log.write(LogArea::engine, LogLevel::info, "thread " + std::to_string(t) + " line end");
    });
  for (auto& t : threads) t.join();
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& l : lines) EXPECT_TRUE(l.ends_with(" line end")) << l;
}

TEST(RateGate, LetsTheLimitThroughEachWindowAndCountsTheRest) {
  RateGate gate(3, std::chrono::minutes(1));
  const MonoTime t0 = MonoTime{} + std::chrono::hours(1);
  struct Step {
    std::chrono::seconds at;
    bool pass;
    std::uint64_t held_back;
  };
  const std::vector<Step> steps = {
      {std::chrono::seconds(0), true, 0},   {std::chrono::seconds(1), true, 0},
      {std::chrono::seconds(2), true, 0},   {std::chrono::seconds(3), false, 0},
      {std::chrono::seconds(59), false, 0}, {std::chrono::seconds(60), true, 2},
      {std::chrono::seconds(61), true, 0},
  };
  for (const auto& s : steps) {
    const auto v = gate.admit(t0 + s.at);
    EXPECT_EQ(v.pass, s.pass) << s.at.count();
    EXPECT_EQ(v.held_back, s.held_back) << s.at.count();
  }
}

TEST_F(DiagLogTest, LibraryLinesReachEveryOpenLogAndNoClosedOne) {
  DiagLog first, second, closed;
  ASSERT_TRUE(first.open(file));
  ASSERT_TRUE(second.open(dir.path() / "other.log"));
  ASSERT_TRUE(closed.open(dir.path() / "closed.log"));
  closed.close();
  first.write(LogArea::store, LogLevel::error, "only in the first");
  write_to_open_logs(LogArea::core, LogLevel::error, "libprotobuf: a line for all");
  const auto a = lines_of(file);
  const auto b = lines_of(dir.path() / "other.log");
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(b[0].find("error core: libprotobuf: a line for all"), std::string::npos);
  EXPECT_TRUE(lines_of(dir.path() / "closed.log").empty());
}

}  // namespace
}  // namespace orlind::util
