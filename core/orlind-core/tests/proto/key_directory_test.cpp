#include "proto/key_directory.h"

#include <gtest/gtest.h>

#include "keys.pb.h"

namespace orlind::proto {
namespace {

v1::DeviceBundle* add_bundle(v1::KeysClaimed& r, std::string user, std::uint32_t device) {
  auto* b = r.add_devices();
  b->mutable_device_keys()->set_user_id(std::move(user));
  b->mutable_device_keys()->set_device_id(device);
  return b;
}

TEST(KeysClaimed, KeepsTheAskedBundlesWithKeys) {
  v1::KeysClaimed r;
  add_bundle(r, "bob", 1);
  add_bundle(r, "bob", 2);
  add_bundle(r, "bob", 9);      // not asked for
  add_bundle(r, "mallory", 3);  // kept: folding it in refuses its keys
  r.add_devices();              // no device keys
  auto ids = [](const std::vector<const v1::DeviceBundle*>& kept) {
    std::vector<std::uint32_t> out;
    for (const auto* b : kept) out.push_back(static_cast<std::uint32_t>(b->device_keys().device_id()));
    return out;
  };
  const std::uint32_t asked[] = {1, 2, 3};
  auto got = usable_claimed_bundles(r, "bob", asked, "alice", 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(ids(*got), (std::vector<std::uint32_t>{1, 2, 3}));
  // An empty list asks for every device.
  auto all = usable_claimed_bundles(r, "bob", {}, "alice", 1);
  ASSERT_TRUE(all);
  EXPECT_EQ(ids(*all), (std::vector<std::uint32_t>{1, 2, 9, 3}));
  // On the own account this device is never a session partner; on a peer's it may share
  // the number.
  auto own = usable_claimed_bundles(r, "bob", {}, "bob", 2);
  ASSERT_TRUE(own);
  EXPECT_EQ(ids(*own), (std::vector<std::uint32_t>{1, 9, 3}));
  auto peer = usable_claimed_bundles(r, "bob", {}, "alice", 2);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->size(), 4u);
}

TEST(KeysClaimed, TheLimitsCountOnlyTheKeptBundles) {
  v1::KeysClaimed twice;
  add_bundle(twice, "bob", 1);
  add_bundle(twice, "bob", 1);
  const std::uint32_t asked[] = {1};
  EXPECT_FALSE(usable_claimed_bundles(twice, "bob", asked, "a", 1));
  EXPECT_FALSE(usable_claimed_bundles(twice, "bob", {}, "a", 1));
  // A doubled number among bundles not asked for, or for this device, is no fault.
  const std::uint32_t other[] = {2};
  add_bundle(twice, "bob", 2);
  EXPECT_TRUE(usable_claimed_bundles(twice, "bob", other, "a", 1));
  EXPECT_TRUE(usable_claimed_bundles(twice, "bob", {}, "bob", 1));

  v1::KeysClaimed many;
  for (std::uint32_t i = 1; i <= 32; ++i) add_bundle(many, "bob", i);
  auto full = usable_claimed_bundles(many, "bob", {}, "a", 1);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 32u);
  // A 33rd bundle fails the whole answer unless it is this device's own.
  add_bundle(many, "bob", 40);
  EXPECT_FALSE(usable_claimed_bundles(many, "bob", {}, "a", 1));
  EXPECT_TRUE(usable_claimed_bundles(many, "bob", {}, "bob", 40));
  // Asked for a few of them: the rest do not count.
  EXPECT_TRUE(usable_claimed_bundles(many, "bob", asked, "a", 7));
  // Bundles without keys are skipped before counting.
  v1::KeysClaimed empty_bundles;
  for (int i = 0; i < 40; ++i) empty_bundles.add_devices();
  add_bundle(empty_bundles, "bob", 1);
  EXPECT_TRUE(usable_claimed_bundles(empty_bundles, "bob", {}, "a", 9));
}

TEST(KeysQueried, FiltersAndRefuses) {
  v1::KeysQueried q;
  auto add = [&](std::string u, std::uint32_t d) {
    auto* k = q.add_devices();
    k->set_user_id(std::move(u));
    k->set_device_id(d);
  };
  add("bob", 1);
  add("eve", 1);
  add("bob", 2);
  auto got = queried_devices(q, "bob");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 2u);
  add("bob", 2);
  EXPECT_FALSE(queried_devices(q, "bob"));
  v1::KeysQueried many;
  for (std::uint32_t i = 0; i < 33; ++i) {
    auto* k = many.add_devices();
    k->set_user_id("bob");
    k->set_device_id(i);
  }
  EXPECT_FALSE(queried_devices(many, "bob"));
}

TEST(KeysCount, TopUp) {
  v1::KeysCount c;
  EXPECT_EQ(one_time_keys_to_upload(c), 50u);
  c.set_one_time_keys(9);
  EXPECT_EQ(one_time_keys_to_upload(c), 41u);
  c.set_one_time_keys(10);
  EXPECT_EQ(one_time_keys_to_upload(c), 0u);
}

TEST(OneTimeKeyId, UnpaddedBase64OfBigEndian) {
  EXPECT_EQ(one_time_key_id(1), "AAAAAAAAAAE");
  EXPECT_EQ(one_time_key_id(0xFFFFFFFFFFFFFFFFull), "//////////8");
  EXPECT_EQ(one_time_key_id(0).size(), 11u);
}

}  // namespace
}  // namespace orlind::proto
