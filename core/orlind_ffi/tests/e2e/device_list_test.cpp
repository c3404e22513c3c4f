// The account's device list through the product library: what two devices of one account
// see of each other, and a device signed out by the other that asks again.

#include <gtest/gtest.h>

#include <memory>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;

constexpr const char* kPhone = "+15550006101";

struct Opened {
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

class DeviceList_ : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.devices.size(), 2u);
    for (int i : {0, 1}) ASSERT_NO_FATAL_FAILURE(open(service.devices[i], opened[i]));
  }
  void TearDown() override {
    for (auto& o : opened)
      if (o.handle != 0) lib().release_messenger(std::exchange(o.handle, 0));
  }
  void open(const ServiceDevice& device, Opened& o) {
    MessengerConfig c = service.config_for(device, o.dir.path());
    c.server_url = service.http_url;
    open_messenger(c, o.handle, o.events);
  }

  ServiceProcess service{{kPhone, kPhone}};  // two devices of one account
  Opened opened[2];
};

TEST_F(DeviceList_, BothDevicesListBothAndTheRevokedOneIsSignedOutWhenItAsks) {
  const std::uint32_t first = service.devices[0].device_id;
  const std::uint32_t second = service.devices[1].device_id;
  for (int i : {0, 1}) {
    auto listed = lib().call<fn::Messenger_list_devices>(opened[i].handle);
    ASSERT_TRUE(listed.has_value()) << why(listed);
    ASSERT_EQ(listed->size(), 2u);
    // The service's order, each with the time it joined the account, this one marked.
    EXPECT_EQ((*listed)[0].device_id, first);
    EXPECT_EQ((*listed)[1].device_id, second);
    for (const DeviceInfo& d : *listed) {
      EXPECT_GT(d.last_seen_ms, 0);
      EXPECT_EQ(d.current, d.device_id == service.devices[i].device_id);
    }
  }

  auto left = lib().call<fn::Messenger_revoke_device>(opened[0].handle, second);
  ASSERT_TRUE(left.has_value()) << why(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].device_id, first);
  EXPECT_GT((*left)[0].last_seen_ms, 0) << "the remaining devices keep their times";
  auto mine = lib().call<fn::Messenger_list_devices>(opened[0].handle);
  ASSERT_TRUE(mine.has_value()) << why(mine);
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ((*mine)[0].device_id, first);

  auto refused = lib().call<fn::Messenger_list_devices>(opened[1].handle);
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(refused.error().error.has_value()) << refused.error().panic;
  EXPECT_EQ(refused.error().error->kind, MessengerErrorKind::unauthorized);
  EXPECT_TRUE(lib().call<fn::Messenger_is_logged_out>(opened[1].handle).value_or(false));
}

}  // namespace
}  // namespace orlind::ffi::e2e
