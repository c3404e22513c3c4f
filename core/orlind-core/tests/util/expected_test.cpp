#include "util/expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orlind::util {
namespace {

struct LowError {
  int code = 0;
};
// Converts implicitly, as the engine's error takes a store error.
struct HighError {
  HighError(LowError low) : code(low.code + 100) {}
  int code;
};
// Made only by a named conversion.
struct NamedError {
  explicit NamedError(int c) : code(c) {}
  int code;
};
NamedError named(const LowError& low) {
  return NamedError(low.code + 1000);
}

struct Counted {
  int calls = 0;
  std::expected<int, LowError> next(bool fail) {
    ++calls;
    if (fail) return std::unexpected(LowError{calls});
    return calls;
  }
};

std::expected<int, LowError> twice(Counted& c, bool fail) {
  ORLIND_TRY(c.next(fail));
  return c.calls * 2;
}
std::expected<int, HighError> raised(Counted& c, bool fail) {
  auto r = c.next(fail);
  ORLIND_TRY(r);
  return *r;
}
std::expected<int, NamedError> mapped(Counted& c, bool fail) {
  ORLIND_TRY_MAP(named, c.next(fail));
  return c.calls;
}
std::expected<int, HighError> assigned(Counted& c, bool fail) {
  ORLIND_TRY_ASSIGN(int value, c.next(fail));
  ORLIND_TRY_ASSIGN(const int again, c.next(false));
  return value + again;
}

// The error's code, whatever its type, so one table holds every form.
template <typename E>
std::expected<int, int> codes(std::expected<int, E> r) {
  if (!r) return std::unexpected(r.error().code);
  return *r;
}

TEST(Forwarding, ValuePassesErrorForwardsAndTheExpressionRunsOnce) {
  struct Case {
    const char* name;
    std::expected<int, int> (*run)(Counted&, bool);
    int value;  // the result when nothing fails
    int error;  // the forwarded error's code when the first call fails
    int calls_on_value;
  };
  const Case cases[] = {
      {"plain", [](Counted& c, bool f) { return codes(twice(c, f)); }, 2, 1, 1},
      {"implicit conversion", [](Counted& c, bool f) { return codes(raised(c, f)); }, 1, 101, 1},
      {"named conversion", [](Counted& c, bool f) { return codes(mapped(c, f)); }, 1, 1001, 1},
      {"assigned", [](Counted& c, bool f) { return codes(assigned(c, f)); }, 3, 101, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Counted ok;
    EXPECT_EQ(c.run(ok, false), c.value);
    EXPECT_EQ(ok.calls, c.calls_on_value);
    Counted failing;
    EXPECT_EQ(c.run(failing, true), std::unexpected(c.error));
    EXPECT_EQ(failing.calls, 1);  // evaluated once, and nothing after the failure ran
  }
}

// A temporary's error is moved up, a named result's copied: the caller's result still
// holds its own.
TEST(Forwarding, MovesFromTemporariesAndCopiesFromNamedResults) {
  using Owned = std::expected<void, std::unique_ptr<int>>;
  auto fresh = [] { return Owned(std::unexpect, std::make_unique<int>(7)); };
  auto up = [&]() -> Owned {
    ORLIND_TRY(fresh());
    return {};
  };
  ASSERT_FALSE(up());
  EXPECT_EQ(*up().error(), 7);

  using Shared = std::expected<void, std::shared_ptr<int>>;
  Shared kept(std::unexpect, std::make_shared<int>(8));
  auto copy = [&]() -> Shared {
    ORLIND_TRY(kept);
    return {};
  };
  auto moved = [&]() -> Shared {
    ORLIND_TRY(std::move(kept));
    return {};
  };
  EXPECT_EQ(*copy().error(), 8);
  EXPECT_NE(kept.error(), nullptr);
  EXPECT_EQ(*moved().error(), 8);
  EXPECT_EQ(kept.error(), nullptr);
}

}  // namespace
}  // namespace orlind::util
