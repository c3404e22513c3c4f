#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace orlind::testing {

// The next line the parent process wrote to this child's standard input, or nothing once
// the parent closed the pipe. Lines are read straight from the descriptor and kept here, so
// two lines that arrive in one read are both seen: a buffered stream would hold the second
// where a poll of the descriptor cannot see it, and the child would wait for a line it
// already has. The wait runs the event loop in steps of `step`; it has no bound of its own,
// because the parent bounds each of its steps and closes the pipe when it gives up (its end
// closes when it dies).
std::optional<QString> lineFromParent(std::chrono::milliseconds step = std::chrono::seconds(60));

}  // namespace orlind::testing
