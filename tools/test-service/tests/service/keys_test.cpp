// The key directory: counts, queries, claims of one-time keys and the
// fallback key, and the low-stock notice.
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/frames.h"

namespace orlind::testsvc {
namespace {

using namespace testing;

class Keys : public ServiceFixture {
 protected:
  Options service_options() const override {
    Options o;
    o.keys_low_threshold = 2;
    return o;
  }
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_ = *service().add_device("+15550000001", "alice");
    bob_ = *service().add_device("+15550000002", "bob");
  }

  v1::ClientFrame claim(const std::string& user, std::vector<std::uint32_t> ids) {
    v1::ClientFrame f;
    f.mutable_keys_claim()->set_user_id(user);
    for (auto id : ids) f.mutable_keys_claim()->add_device_ids(id);
    return f;
  }

  v1::DeviceCredentials alice_;
  v1::DeviceCredentials bob_;
};

TEST_F(Keys, UploadAndCountReportTheStock) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  v1::ClientFrame count;
  count.mutable_keys_count_query();
  auto empty = b->call(count);
  ASSERT_TRUE(empty && empty->has_keys_count());
  EXPECT_EQ(empty->keys_count().one_time_keys(), 0u);
  EXPECT_FALSE(empty->keys_count().has_fallback_key());

  auto up = b->call(keys_upload(bob_, 3, true));
  ASSERT_TRUE(up && up->has_keys_count());
  EXPECT_EQ(up->keys_count().one_time_keys(), 3u);
  EXPECT_TRUE(up->keys_count().has_fallback_key());

  // The same key ids again add nothing.
  up = b->call(keys_upload(bob_, 3, false));
  ASSERT_TRUE(up && up->has_keys_count());
  EXPECT_EQ(up->keys_count().one_time_keys(), 3u);
}

TEST_F(Keys, ClaimTakesOneOneTimeKeyThenFallsBack) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b && b->call(keys_upload(bob_, 1, true)));
  auto a = greet(service(), alice_);
  ASSERT_TRUE(a);

  auto first = a->call(claim(bob_.user_id(), {bob_.device_id()}));
  ASSERT_TRUE(first && first->has_keys_claimed());
  ASSERT_EQ(first->keys_claimed().devices_size(), 1);
  const v1::DeviceBundle& one = first->keys_claimed().devices(0);
  EXPECT_EQ(one.device_keys().device_id(), bob_.device_id());
  EXPECT_EQ(one.device_keys().curve25519(), device_keys(bob_).curve25519());
  EXPECT_EQ(one.one_time_key().key_id(), "otk0");
  EXPECT_FALSE(one.one_time_key().fallback());

  // The stock is used up: the fallback key, again and again.
  for (int i = 0; i < 2; ++i) {
    auto next = a->call(claim(bob_.user_id(), {}));
    ASSERT_TRUE(next && next->has_keys_claimed());
    ASSERT_EQ(next->keys_claimed().devices_size(), 1);
    EXPECT_TRUE(next->keys_claimed().devices(0).one_time_key().fallback());
    EXPECT_EQ(next->keys_claimed().devices(0).one_time_key().key_id(), "fallback");
  }

  v1::ClientFrame count;
  count.mutable_keys_count_query();
  auto left = b->call(count);
  ASSERT_TRUE(left && left->has_keys_count());
  EXPECT_EQ(left->keys_count().one_time_keys(), 0u);
  EXPECT_TRUE(left->keys_count().has_fallback_key());
}

TEST_F(Keys, ClaimWithoutAnyKeyGivesTheDeviceKeysAlone) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b && b->call(keys_upload(bob_, 0, false)));
  auto a = greet(service(), alice_);
  ASSERT_TRUE(a);
  auto answer = a->call(claim(bob_.user_id(), {}));
  ASSERT_TRUE(answer && answer->has_keys_claimed());
  ASSERT_EQ(answer->keys_claimed().devices_size(), 1);
  EXPECT_TRUE(answer->keys_claimed().devices(0).has_device_keys());
  EXPECT_FALSE(answer->keys_claimed().devices(0).has_one_time_key());
}

TEST_F(Keys, ClaimSkipsUnknownDevicesAndTheClaimer) {
  auto alice2 = *service().add_device("+15550000001", "alice phone");
  auto a = greet(service(), alice_);
  auto a2 = greet(service(), alice2);
  ASSERT_TRUE(a && a2);
  ASSERT_TRUE(a->call(keys_upload(alice_, 2, true)));
  ASSERT_TRUE(a2->call(keys_upload(alice2, 2, true)));
  auto answer = a->call(claim(alice_.user_id(), {alice_.device_id(), alice2.device_id(), 77}));
  ASSERT_TRUE(answer && answer->has_keys_claimed());
  ASSERT_EQ(answer->keys_claimed().devices_size(), 1);
  EXPECT_EQ(answer->keys_claimed().devices(0).device_keys().device_id(), alice2.device_id());
}

TEST_F(Keys, LowStockSendsOneKeysLowEvent) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b && b->call(keys_upload(bob_, 3, true)));
  b->events_until_pong();
  auto a = greet(service(), alice_);
  ASSERT_TRUE(a);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(a->call(claim(bob_.user_id(), {})));
  auto events = b->events_until_pong();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(events[0].has_keys_low());
  EXPECT_EQ(events[0].keys_low().one_time_keys(), 1u);
}

TEST_F(Keys, QueryListsPublishedDevicesAndTheAccountGroupKey) {
  auto bob2 = *service().add_device("+15550000002", "bob phone");
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  v1::ClientFrame up = keys_upload(bob_, 0, false);
  v1::AccountGroupKey* agk = up.mutable_keys_upload()->mutable_account_group_key();
  agk->set_user_id(bob_.user_id());
  agk->set_serial(3);
  agk->set_x25519(filler(32, 'x'));
  agk->set_signer_device_id(bob_.device_id());
  agk->set_signer_ed25519(filler(32, 'e'));
  agk->set_signature(filler(64, 'g'));
  ASSERT_TRUE(b->call(up));
  (void)bob2;  // registered, never published: not listed

  auto a = greet(service(), alice_);
  ASSERT_TRUE(a);
  v1::ClientFrame q;
  q.mutable_keys_query()->set_user_id(bob_.user_id());
  auto answer = a->call(q);
  ASSERT_TRUE(answer && answer->has_keys_queried());
  EXPECT_EQ(answer->keys_queried().user_id(), bob_.user_id());
  ASSERT_EQ(answer->keys_queried().devices_size(), 1);
  EXPECT_EQ(answer->keys_queried().devices(0).device_id(), bob_.device_id());
  EXPECT_EQ(answer->keys_queried().account_group_key().serial(), 3u);

  q.mutable_keys_query()->set_user_id("nobody");
  answer = a->call(q);
  ASSERT_TRUE(answer && answer->has_keys_queried());
  EXPECT_EQ(answer->keys_queried().devices_size(), 0);
}

TEST_F(Keys, UploadsThatDoNotFitAreRefused) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  struct Case {
    const char* name;
    std::function<void(v1::KeysUpload&)> spoil;
  };
  const std::vector<Case> cases = {
      {"no device keys", [](v1::KeysUpload& u) { u.clear_device_keys(); }},
      {"another device", [](v1::KeysUpload& u) { u.mutable_device_keys()->set_device_id(42); }},
      {"another user", [](v1::KeysUpload& u) { u.mutable_device_keys()->set_user_id("x"); }},
      {"short identity key", [](v1::KeysUpload& u) { u.mutable_device_keys()->set_curve25519("k"); }},
      {"short signature", [](v1::KeysUpload& u) { u.mutable_device_keys()->set_signature("s"); }},
      {"one-time key marked fallback",
       [](v1::KeysUpload& u) { u.mutable_one_time_keys(0)->set_fallback(true); }},
      {"fallback key not marked", [](v1::KeysUpload& u) { u.mutable_fallback_key()->set_fallback(false); }},
      {"one-time key without id", [](v1::KeysUpload& u) { u.mutable_one_time_keys(0)->clear_key_id(); }},
  };
  for (const Case& c : cases) {
    v1::ClientFrame f = keys_upload(bob_, 1, true);
    c.spoil(*f.mutable_keys_upload());
    auto answer = b->call(f);
    ASSERT_TRUE(answer) << c.name;
    ASSERT_TRUE(answer->has_error()) << c.name;
    EXPECT_EQ(answer->error().code(), v1::Error::BadRequest) << c.name;
  }
  // Nothing of the refused uploads was kept.
  v1::ClientFrame count;
  count.mutable_keys_count_query();
  auto left = b->call(count);
  ASSERT_TRUE(left && left->has_keys_count());
  EXPECT_EQ(left->keys_count().one_time_keys(), 0u);
  EXPECT_FALSE(left->keys_count().has_fallback_key());
}

}  // namespace
}  // namespace orlind::testsvc
