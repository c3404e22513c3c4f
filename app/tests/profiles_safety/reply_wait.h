#pragma once

// The one answer of an asynchronous repository call, waited for on the event
// loop with a generous bound; a call that never answers fails the test.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "harness/qt_harness.h"

namespace orlind::app::testing {

template <class R, class F>
R answerOf(F start) {
  std::optional<R> out;
  start([&](R r) { out = std::move(r); });
  EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return out.has_value(); },
                                                   std::chrono::seconds(60)));
  return out.value_or(R(std::unexpected(typename R::error_type{})));
}

}  // namespace orlind::app::testing
