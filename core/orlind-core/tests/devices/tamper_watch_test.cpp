// The tamper watch: the stored list and its hostile forms, and the link checks that flag a
// device added behind the account's back or the approved device under another key.
#include <gtest/gtest.h>

#include "messenger/pipelines/devices/tamper_watch.h"
#include "store/store_test_support.h"

namespace orlind::messenger::own_devices {
namespace {

using namespace std::chrono_literals;

// Each is as long as a real key. In these tests kApproved is the key that was approved, kBound the
// one key that input() reports as bound, and kOther and kOld are keys that nobody bound.
const std::string kApproved(32, 'A'), kOther(32, 'B'), kBound(32, 'C'), kOld(32, 'D');
const util::MonoTime t0{std::chrono::hours(1)};

class TamperWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open(dir.file("db"), store::testing::root_key(6));
    ASSERT_TRUE(s);
    db.emplace(std::move(*s));
  }
  // The refresh time is compared with the 1000 in check(): at 900 the list is too old to judge, at
  // 2000 it counts.
  WatchInput input(std::vector<DeviceKey> others, std::int64_t refreshed, util::MonoTime now) {
    WatchInput in;
    in.others = std::move(others);
    in.refreshed_at_ms = refreshed;
    in.now = now;
    in.is_bound = [](const std::string& key) -> std::expected<bool, store::StoreError> {
      return key == kBound;
    };
    return in;
  }
  // Device 5 was approved under kApproved while devices 1 and 2 were already on the account. No
  // deadline is set and nothing has matched yet.
  static LinkCheck check() {
    return LinkCheck{kApproved, {1, 2}, std::nullopt, 1000, 5, false};
  }
  store::testing::TempDir dir;
  std::optional<store::Store> db;
};

TEST_F(TamperWatch, StoredFormAndUnreadableValues) {
  // The key bytes are stored as numbers because a key is raw binary: 0xFF is not valid UTF-8 and
  // could not stand in a JSON string as it is.
  ASSERT_TRUE(save_tampered(*db, {{5, std::string("\x01\xFF", 2)}}));
  auto raw = *db->meta("own_tampered");
  EXPECT_EQ(std::string(raw->begin(), raw->end()), "[[5,[1,255]]]");
  EXPECT_EQ(*load_tampered(*db), (std::vector<DeviceKey>{{5, std::string("\x01\xFF", 2)}}));
  // Among these are a byte over 255, a pair with too few or too many members, text after the end,
  // objects in place of arrays and a negative id.
  for (std::string_view bad : {"[[5,[1,256]]]", "[[5]]", "[[5,[1],3]]", "[[5,[1]]] x", "{}",
                               R"([{"id":5,"key":[1]}])", "[[-1,[1]]]", "nope"}) {
    ASSERT_TRUE(db->set_meta("own_tampered", std::span(reinterpret_cast<const std::uint8_t*>(bad.data()),
                                                       bad.size())));
    auto list = load_tampered(*db);
    // An unreadable value loads as an empty list and not as an error, so a damaged entry does not
    // stop the caller.
    ASSERT_TRUE(list) << bad;
    EXPECT_TRUE(list->empty()) << bad;
  }
}

TEST_F(TamperWatch, ApprovedDeviceListedWithItsKeyMatchesAndEndsAfterTheGrace) {
  std::vector<LinkCheck> checks{check()};
  std::vector<DeviceKey> tampered;
  // The account's list has not been fetched since the start: the check waits.
  ASSERT_TRUE(watch(checks, tampered, input({{5, kApproved}}, 900, t0)));
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_FALSE(checks[0].deadline);
  // The first pass with a fresh list sets the deadline. A match does not end the check, which
  // stays until the grace has run out.
  ASSERT_TRUE(watch(checks, tampered, input({{5, kApproved}}, 2000, t0)));
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_TRUE(checks[0].matched);
  EXPECT_EQ(checks[0].deadline, t0 + kLinkCheckGrace);
  // The deadline itself already counts as expired.
  ASSERT_TRUE(watch(checks, tampered, input({{5, kApproved}}, 2000, t0 + kLinkCheckGrace)));
  EXPECT_TRUE(checks.empty());
  EXPECT_TRUE(tampered.empty());
}

TEST_F(TamperWatch, FlagsTheApprovedIdUnderAnotherKeyAndDevicesNobodyBound) {
  std::vector<LinkCheck> checks{check()};
  std::vector<DeviceKey> tampered;
  // Device 1 was there before the approval; 7 was bound meanwhile; 8 nobody bound.
  const std::vector<DeviceKey> others{{1, kOld}, {5, kOther}, {7, kBound}, {8, kOther}};
  // Device 1 passes by its id alone although kOld is not bound. Device 5 is flagged because its
  // key is not kApproved, device 7 passes through is_bound, and device 8 has neither excuse.
  ASSERT_TRUE(watch(checks, tampered, input(others, 2000, t0)));
  EXPECT_TRUE(checks.empty());  // a mismatch ends the check at once
  EXPECT_EQ(tampered, (std::vector<DeviceKey>{{5, kOther}, {8, kOther}}));

  // A flagged device that leaves the account is forgotten on the next pass with a check.
  checks = {check()};
  // The first pass used up its check, so a new one is put in. Device 8 is no longer listed and
  // drops out; device 5 is still there and appears once, not twice.
  ASSERT_TRUE(watch(checks, tampered, input({{1, kOld}, {5, kOther}}, 2000, t0)));
  EXPECT_EQ(tampered, (std::vector<DeviceKey>{{5, kOther}}));
}

TEST_F(TamperWatch, NeverListedEndsAtTheDeadlineWithoutFlagging) {
  std::vector<LinkCheck> checks{check()};
  std::vector<DeviceKey> tampered;
  // The deadline starts with the first fresh list even though device 5 is not on it.
  ASSERT_TRUE(watch(checks, tampered, input({{1, kOld}}, 2000, t0)));
  ASSERT_EQ(checks.size(), 1u);
  // The grace is 180 seconds: at 179 the check is still held, at 180 it is gone.
  ASSERT_TRUE(watch(checks, tampered, input({{1, kOld}}, 2000, t0 + 179s)));
  ASSERT_EQ(checks.size(), 1u);
  ASSERT_TRUE(watch(checks, tampered, input({{1, kOld}}, 2000, t0 + 180s)));
  EXPECT_TRUE(checks.empty());
  EXPECT_TRUE(tampered.empty());
}

TEST_F(TamperWatch, AStoreErrorKeepsEveryCheck) {
  std::vector<LinkCheck> checks{check(), check()};
  // Two checks, for devices 5 and 6, show that the error drops neither of them.
  checks[1].device_id = 6;
  std::vector<DeviceKey> tampered{{9, kOld}};
  // Device 8 is not among the ids known before the approval, so its key has to be looked up, and
  // that lookup fails.
  WatchInput in = input({{8, kOther}}, 2000, t0);
  in.is_bound = [](const std::string&) -> std::expected<bool, store::StoreError> {
    return std::unexpected(store::StoreError::corrupt("own devices"));
  };
  EXPECT_FALSE(watch(checks, tampered, in));
  ASSERT_EQ(checks.size(), 2u);
  // A failed pass changes nothing: no deadline is set, and device 9 stays flagged although the
  // list no longer has it. The next pass can start again from the same state.
  EXPECT_FALSE(checks[0].deadline);
  EXPECT_EQ(tampered, (std::vector<DeviceKey>{{9, kOld}}));
}

}  // namespace
}  // namespace orlind::messenger::own_devices
