// The core log: areas and levels reach the sink that is set, and only it.
#include <gtest/gtest.h>

#include "util/log_capture.h"

namespace orlind::util {
namespace {

TEST(Log, LinesReachTheSinkAtOrAboveTheLevel) {
  std::vector<std::string> outer_lines;
  {
    testing::LogCapture outer;
    {
      testing::LogCapture inner;
      log(LogArea::net, LogLevel::warn, "connection failed: connection refused");
      log(LogArea::engine, LogLevel::debug, "dropped below info");
      set_log_level(LogLevel::debug);
      log(LogArea::engine, LogLevel::debug, "kept at debug");
      set_log_level(LogLevel::info);
      EXPECT_EQ(inner.lines(),
                (std::vector<std::string>{"[net] warn: connection failed: connection refused",
                                          "[engine] debug: kept at debug"}));
    }
    // The inner capture gave the sink back.
    log(LogArea::store, LogLevel::error, "after");
    outer_lines = outer.lines();
  }
  EXPECT_EQ(outer_lines, std::vector<std::string>{"[store] error: after"});
}

TEST(Log, ThrowingSinkLosesTheLineNotTheCaller) {
  auto previous = set_log_sink([](LogArea, LogLevel, std::string_view) { throw 1; });
  EXPECT_NO_THROW(log(LogArea::core, LogLevel::error, "x"));
  set_log_sink(std::move(previous));
}

}  // namespace
}  // namespace orlind::util
