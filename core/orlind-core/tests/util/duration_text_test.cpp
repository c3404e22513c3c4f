#include "util/duration_text.h"

#include <gtest/gtest.h>

namespace orlind::util {
namespace {

using namespace std::chrono_literals;

TEST(DurationText, CompactForms) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* text;
  } cases[] = {
      {600s, "600s"},
      {1500ms, "1.5s"},
      {1s, "1s"},
      {1s + 1ns, "1.000000001s"},
      {61s + 250ms, "61.25s"},
      {999ms, "999ms"},
      {1500us, "1.5ms"},
      {1ms, "1ms"},
      {10us, "10\xC2\xB5s"},
      {1234ns, "1.234\xC2\xB5s"},
      {999ns, "999ns"},
      {0ns, "0ns"},
      {-5s, "0ns"},
      {std::chrono::seconds(4294967295), "4294967295s"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_text(c.d), c.text);
}

}  // namespace
}  // namespace orlind::util
