// Filtering the bundles of a claim's answer.
#include <gtest/gtest.h>

#include "keys.pb.h"
#include "messenger/pipelines/devices/claim_filter.h"

namespace orlind::messenger::devices {
namespace {

// Builds an answer with one bundle per id, in the order given, so a repeated id yields a doubled
// device number. No bundle gets a one-time key, which shows that the filter judges by device
// number alone.
v1::KeysClaimed answer_of(std::initializer_list<int> ids, bool with_keys = true) {
  v1::KeysClaimed a;
  for (int id : ids) {
    auto* b = a.add_devices();
    if (with_keys) {
      b->mutable_device_keys()->set_user_id("@bob");
      b->mutable_device_keys()->set_device_id(id);
    }
  }
  return a;
}

std::vector<std::uint32_t> ids_of(const std::vector<v1::DeviceBundle>& kept) {
  std::vector<std::uint32_t> out;
  for (const auto& b : kept) out.push_back(static_cast<std::uint32_t>(b.device_keys().device_id()));
  return out;
}

TEST(KeptBundles, Table) {
  struct Case {
    const char* name;
    v1::KeysClaimed answer;
    // An empty list asks for every device.
    std::vector<std::uint32_t> asked;
    bool self;
    std::vector<std::uint32_t> kept;
  };
  const std::vector<Case> cases = {
      {"all asked, answer order kept", answer_of({3, 1, 2}), {}, false, {3, 1, 2}},
      {"only the asked devices", answer_of({1, 2, 3}), {1, 3, 5}, false, {1, 3}},
      {"own device ignored on the own list", answer_of({1, 2}), {}, true, {2}},
      {"the same number on a peer's list stays", answer_of({1, 2}), {}, false, {1, 2}},
  };
  for (const auto& c : cases) {
    // This device's number is 1 in each case, so `self` alone decides whether bundle 1 goes: {1,
    // 2} gives {2} with it and {1, 2} without.
    auto kept = kept_bundles(c.answer, c.asked, c.self, 1);
    ASSERT_TRUE(kept) << c.name;
    EXPECT_EQ(ids_of(*kept), c.kept) << c.name;
  }

  v1::KeysClaimed mixed = answer_of({4});
  mixed.add_devices();  // no device keys
  mixed.mutable_devices(0)->clear_one_time_key();
  auto kept = kept_bundles(mixed, {}, false, 1);
  ASSERT_TRUE(kept);
  // The entry without device keys is dropped instead of being read as device 0, while bundle 4
  // stays although it has no one-time key.
  EXPECT_EQ(ids_of(*kept), std::vector<std::uint32_t>{4});
}

TEST(KeptBundles, AtMost32AndNoNumberTwice) {
  v1::KeysClaimed a;
  // Numbers run from 1 to 32, which leaves 0 free for this device's own bundle below.
  for (int id = 0; id < 32; ++id) a.add_devices()->mutable_device_keys()->set_device_id(id + 1);
  EXPECT_TRUE(kept_bundles(a, {}, false, 0));
  // A 33rd bundle that is this device's own is left out before counting.
  a.add_devices()->mutable_device_keys()->set_device_id(0);
  EXPECT_TRUE(kept_bundles(a, {}, true, 0));
  // The same 33 bundles now fail, because without `self` number 0 counts like any other.
  auto too_many = kept_bundles(a, {}, false, 0);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind, EngineErrorKind::protocol);
  EXPECT_EQ(too_many.error().protocol, "claim with a doubled number or too many devices");

  // The two 1s are not neighbours, so comparing adjacent bundles would miss them.
  auto twice = kept_bundles(answer_of({1, 2, 1}), {}, false, 9);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().protocol, "claim with a doubled number or too many devices");
  // A doubled number among bundles that were not asked for is no fault.
  EXPECT_TRUE(kept_bundles(answer_of({1, 2, 2}), std::vector<std::uint32_t>{1}, false, 9));
}

}  // namespace
}  // namespace orlind::messenger::devices
