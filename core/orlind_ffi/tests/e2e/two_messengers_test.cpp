// Two accounts, each with its own messenger and data folder, opened through the product
// library against the test service; each with its event stream open. Further steps
// (sending, editing, reactions, deletion, read marks) are calls on `alice.handle` /
// `bob.handle`, checked against `alice.events` / `bob.events`.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;

struct Device {
  ServiceDevice account;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;

  std::string address() const { return account.user_id + " " + std::to_string(account.device_id); }
};

class TwoMessengers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.devices.size(), 2u);
    alice.account = service.devices[0];
    bob.account = service.devices[1];
    for (Device* d : {&alice, &bob}) ASSERT_NO_FATAL_FAILURE(open(*d));
  }

  void TearDown() override {
    for (Device* d : {&alice, &bob}) release(*d);
  }

  MessengerConfig config_of(const Device& d) const {
    MessengerConfig c;
    c.data_dir = d.dir.path().string();
    c.server_url = service.ws_url;
    c.user_id = d.account.user_id;
    c.device_id = d.account.device_id;
    c.device_token = d.account.token;
    c.store_key = wire::Bytes(32, 0x42);
    c.phone = d.account.phone;
    c.signing_key = service.signing_key;
    c.app_version = "1.0.0+1";
    return c;
  }

  // Opens the device's messenger and its event stream.
  void open(Device& d) {
    open_messenger(config_of(d), d.handle, d.events, false);
  }

  void release(Device& d) {
    if (d.handle != 0) lib().release_messenger(std::exchange(d.handle, 0));
  }

  ServiceProcess service{{"+15550003001", "+15550003002"}};
  Device alice, bob;
};

TEST_F(TwoMessengers, OpenConnectCloseReleaseAndReopen) {
  // Both connect, and each stream says so.
  ASSERT_TRUE(wait_connected(alice.handle, *alice.events));
  ASSERT_TRUE(wait_connected(bob.handle, *bob.events));
  EXPECT_EQ(lib().call<fn::Messenger_is_connected>(bob.handle).value_or(false), true);
  const auto keys = service.ask("keys " + bob.address());
  ASSERT_TRUE(keys && keys->starts_with("keys ")) << keys.value_or("no answer");

  // The profile is held while open: a second open of it is refused by name.
  auto twice = lib().call<fn::Messenger_open>(std::nullopt, config_of(bob));
  ASSERT_FALSE(twice.has_value());
  ASSERT_TRUE(twice.error().error.has_value()) << twice.error().panic;
  EXPECT_EQ(twice.error().error->kind, MessengerErrorKind::invalid);
  EXPECT_EQ(twice.error().error->message,
            "invalid argument: data_dir is in use by another open messenger");

  // Closing twice answers twice; the stream lasts until the handle goes.
  EXPECT_TRUE(lib().call<fn::Messenger_close>(bob.handle).has_value());
  EXPECT_TRUE(lib().call<fn::Messenger_close>(bob.handle).has_value());
  EXPECT_EQ(service.ask("disconnected " + bob.address()), "yes");
  EXPECT_EQ(lib().call<fn::Messenger_is_connected>(bob.handle).value_or(true), false);
  EXPECT_FALSE(bob.events->ended());
  release(bob);
  EXPECT_TRUE(bob.events->wait_end());

  // Alice is untouched by all of it.
  EXPECT_EQ(service.ask("connected " + alice.address()), "yes");
  EXPECT_FALSE(alice.events->ended());

  // Reopened, Bob finds his account: the same identity keys, a stream of his own again.
  ASSERT_NO_FATAL_FAILURE(open(bob));
  ASSERT_TRUE(wait_connected(bob.handle, *bob.events));
  EXPECT_EQ(service.ask("connected " + bob.address()), "yes");
  EXPECT_EQ(service.ask("keys " + bob.address()), keys);
}

TEST_F(TwoMessengers, AConfigurationWithoutAKeyIsRefusedBeforeAnythingIsMade) {
  auto c = config_of(alice);
  TempDir parent{"orlind-ffi-e2e"};
  c.data_dir = (parent.path() / "never").string();
  c.store_key.resize(31);
  c.user_id.clear();
  auto opened = lib().call<fn::Messenger_open>(std::nullopt, c);
  ASSERT_FALSE(opened.has_value());
  ASSERT_TRUE(opened.error().error.has_value()) << opened.error().panic;
  EXPECT_EQ(opened.error().error->kind, MessengerErrorKind::invalid);
  EXPECT_EQ(opened.error().error->message, "invalid argument: store_key must be 32 bytes");
  EXPECT_FALSE(std::filesystem::exists(parent.path() / "never"));
}

}  // namespace
}  // namespace orlind::ffi::e2e
