#include "proto/key_directory.h"

#include <gtest/gtest.h>

namespace orlind::proto {
namespace {

v1::DeviceBundle* add_bundle(v1::KeysClaimed& r, std::string user, std::uint32_t device) {
  auto* b = r.add_devices();
  b->mutable_device_keys()->set_user_id(std::move(user));
  b->mutable_device_keys()->set_device_id(device);
  return b;
}

TEST(KeysClaimed, KeepsOnlyUsableBundles) {
  v1::KeysClaimed r;
  add_bundle(r, "bob", 1);
  add_bundle(r, "bob", 2);
  add_bundle(r, "bob", 9);      // not asked for
  add_bundle(r, "mallory", 3);  // another user
  r.add_devices();              // no device keys
  const std::uint32_t asked[] = {1, 2, 3};
  auto got = usable_claimed_bundles(r, "bob", asked, "alice", 1);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0]->device_keys().device_id(), 1u);
  EXPECT_EQ((*got)[1]->device_keys().device_id(), 2u);
  // this device is never a session partner
  auto own = usable_claimed_bundles(r, "bob", asked, "bob", 2);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->size(), 1u);
}

TEST(KeysClaimed, RefusedWhole) {
  v1::KeysClaimed twice;
  add_bundle(twice, "bob", 1);
  add_bundle(twice, "bob", 1);
  const std::uint32_t asked[] = {1};
  EXPECT_FALSE(usable_claimed_bundles(twice, "bob", asked, "a", 1));
  v1::KeysClaimed many;
  for (std::uint32_t i = 0; i < 33; ++i) add_bundle(many, "bob", i);
  EXPECT_FALSE(usable_claimed_bundles(many, "bob", asked, "a", 1));
  many.mutable_devices()->RemoveLast();
  EXPECT_TRUE(usable_claimed_bundles(many, "bob", asked, "a", 1));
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
