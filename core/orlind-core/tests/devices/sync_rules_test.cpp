// When a device list is due for a fetch, and which device lists are acceptable.
#include <gtest/gtest.h>

#include <numeric>

#include "messenger/pipelines/devices/sync_rules.h"

namespace orlind::messenger::devices {
namespace {

constexpr std::int64_t kHour = 3600LL * 1000;
// A fixed time in milliseconds since the epoch, so each row can state a list's age as an offset
// from it.
constexpr std::int64_t kNow = 1'800'000'000'000;

// A list never fetched or marked stale is due at any age. Otherwise it is due once older than 6
// hours, or, if it is empty and belongs to someone else, once older than 30 seconds. Both limits
// are strict: at 21,600,000 ms it is not due, one millisecond later it is.
TEST(FetchDue, Table) {
  struct Case {
    const char* name;
    std::int64_t refreshed_at_ms;
    bool stale;
    bool has_devices;
    // The own list gets no 30-second retry when empty; it waits the full 6 hours.
    bool self;
    std::int64_t now_ms;
    bool due;
  };
  const std::vector<Case> cases = {
      {"never fetched", 0, false, true, false, kNow, true},
      {"never fetched, own list", 0, false, true, true, kNow, true},
      {"stale", kNow - 1000, true, true, false, kNow, true},
      {"stale own list", kNow - 1000, true, true, true, kNow, true},
      {"5 hours old with devices", kNow - 5 * kHour, false, true, false, kNow, false},
      {"7 hours old with devices", kNow - 7 * kHour, false, true, false, kNow, true},
      {"exactly 6 hours old", kNow - 6 * kHour, false, true, false, kNow, false},
      {"6 hours and a millisecond", kNow - 6 * kHour - 1, false, true, false, kNow, true},
      {"7 hours old own list", kNow - 7 * kHour, false, false, true, kNow, true},
      {"empty list 31 seconds old", kNow - 31'000, false, false, false, kNow, true},
      {"empty list exactly 30 seconds old", kNow - 30'000, false, false, false, kNow, false},
      {"empty list 10 seconds old", kNow - 10'000, false, false, false, kNow, false},
      {"empty own list 31 seconds old", kNow - 31'000, false, false, true, kNow, false},
      {"clock before the refresh", kNow, false, false, false, kNow - 60'000, false},
      {"clock before the epoch reads as 0", kNow, false, true, false, 0, false},
  };
  for (const auto& c : cases) {
    UserRecord r = UserRecord::fresh("@bob");
    r.refreshed_at_ms = c.refreshed_at_ms;
    r.stale = c.stale;
    // One default device is enough, since the rows differ only in whether the list is empty.
    if (c.has_devices) r.devices.emplace_back();
    // In the two rows with an early clock the age is negative, for example -60,000 ms, and must
    // count as not due instead of wrapping to a huge age.
    EXPECT_EQ(fetch_due(r, c.self, c.now_ms), c.due) << c.name;
  }
}

TEST(ValidList, NoNumberTwiceAndAtMost32) {
  std::vector<std::uint32_t> ids(32);
  std::iota(ids.begin(), ids.end(), 0u);
  EXPECT_TRUE(valid_list(ids));
  EXPECT_TRUE(valid_list({}));
  // The 33rd id differs from 0 to 31, so only the count can make the list fail.
  ids.push_back(99);
  EXPECT_FALSE(valid_list(ids));
  // The repeated 1 is not next to its twin, so comparing neighbours in the given order would miss
  // it.
  EXPECT_FALSE(valid_list(std::vector<std::uint32_t>{1, 2, 1}));
  // Both ends of the 32-bit range are valid ids, and the list need not be sorted.
  EXPECT_TRUE(valid_list(std::vector<std::uint32_t>{4294967295u, 0}));
}

}  // namespace
}  // namespace orlind::messenger::devices
