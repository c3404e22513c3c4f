// The line reader the child apps hear their parent through.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness/parent_pipe.h"

namespace orlind::testing {
namespace {

using namespace std::chrono_literals;

TEST(ParentPipe, LinesThatArriveInOneReadAreAllHeardThenTheEndOfThePipe) {
  const int saved = ::dup(STDIN_FILENO);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  ::close(fds[0]);

  // Two lines in one write: the second waited for a line that never came when a buffered
  // stream held it out of a poll's sight.
  const std::string both = "group g1\nsent\n";
  ASSERT_EQ(::write(fds[1], both.data(), both.size()), ssize_t(both.size()));
  EXPECT_EQ(lineFromParent(1s), QString("group g1"));
  EXPECT_EQ(lineFromParent(1s), QString("sent"));

  // A line in two pieces is one line; a last line without its newline still comes.
  ASSERT_EQ(::write(fds[1], "jo", 2), 2);
  ASSERT_EQ(::write(fds[1], "in\n  left  \nlast", 16), 16);
  ::close(fds[1]);
  EXPECT_EQ(lineFromParent(1s), QString("join"));
  EXPECT_EQ(lineFromParent(1s), QString("left"));
  EXPECT_EQ(lineFromParent(1s), QString("last"));
  EXPECT_EQ(lineFromParent(1s), std::nullopt);

  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
}

}  // namespace
}  // namespace orlind::testing
