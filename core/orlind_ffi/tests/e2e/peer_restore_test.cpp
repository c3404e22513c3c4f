// The peer-assisted restore through the product library against the test service: Alice
// loses her computer and starts over on a new one, which asks her contact Bob for help; Bob's
// device answers with the profile it knows of her.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library.h"
#include "service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;
using Kind = MessengerEventKind;

struct Device {
  ServiceDevice account;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

class PeerRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.devices.size(), 2u);
    alice.account = service.devices[0];
    bob.account = service.devices[1];
  }
  void TearDown() override {
    for (Device* d : {&alice, &bob, &laptop})
      if (d->handle != 0) lib().release_messenger(std::exchange(d->handle, 0));
  }

  void open(Device& d) {
    MessengerConfig c = service.config_for(d.account, d.dir.path());
    open_messenger(c, d.handle, d.events);
    const std::string address = d.account.user_id + " " + std::to_string(d.account.device_id);
    ASSERT_TRUE(service.ask("keys " + address).value_or("").starts_with("keys "));
  }

  std::vector<ChatMessage> messages(const Device& at, const std::string& chat) {
    auto page =
        lib().call<fn::Messenger_list_messages>(at.handle, chat, std::optional<std::string>{}, 50u);
    EXPECT_TRUE(page.has_value()) << why(page);
    return page ? *page : std::vector<ChatMessage>{};
  }

  ServiceProcess service{{"+15550007201", "+15550007202"}};
  Device alice, bob, laptop;
};

// Polls `done` for up to 90 s: the contact takes content from a device it does not list yet
// only once its held-event check has fetched the account's devices again (after 5 s, then 30 s).
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

TEST_F(PeerRestore, AContactsDeviceAnswersTheNewDevicesAsk) {
  ASSERT_NO_FATAL_FAILURE(open(alice));
  ASSERT_NO_FATAL_FAILURE(open(bob));
  ASSERT_TRUE(lib().call<fn::Messenger_set_my_profile>(
      alice.handle, Profile{.name = "Alice A", .avatar = std::nullopt}));
  auto hi = lib().call<fn::Messenger_send_text>(alice.handle, bob.account.user_id,
                                                std::string("hi"), std::optional<std::string>{});
  ASSERT_TRUE(hi.has_value()) << why(hi);
  // Bob keeps the chat and knows Alice's profile as she published it.
  ASSERT_TRUE(eventually([&] {
    auto p = lib().call<fn::Messenger_user_profile>(
        bob.handle, std::optional<std::string>(alice.account.user_id));
    return p && p->profile_name == std::optional<std::string>("Alice A");
  }));

  // The old computer is gone; the account goes on on a new one that knows nothing yet.
  lib().release_messenger(std::exchange(alice.handle, 0));
  const auto line = service.ask("add " + alice.account.phone);
  ASSERT_TRUE(line && line->starts_with("device ")) << line.value_or("no answer");
  std::istringstream words(*line);
  std::string tag;
  words >> tag >> laptop.account.phone >> laptop.account.user_id >> laptop.account.device_id >>
      laptop.account.token;
  ASSERT_EQ(service.ask("remove " + alice.account.user_id + " " +
                        std::to_string(alice.account.device_id)),
            std::optional<std::string>("ok"));
  ASSERT_NO_FATAL_FAILURE(open(laptop));
  EXPECT_TRUE(messages(laptop, bob.account.user_id).empty());
  auto hint = lib().call<fn::Messenger_restore_profile_hint>(laptop.handle);
  ASSERT_TRUE(hint.has_value()) << why(hint);
  EXPECT_FALSE(hint->has_value());

  // The new device knows Bob as a contact, then starts the restore, which asks him.
  ASSERT_TRUE(lib().call<fn::Messenger_import_provision>(
      laptop.handle,
      LinkProvision{
          .user_id = laptop.account.user_id,
          .phone_number = "",
          .peers = {{.user_id = bob.account.user_id, .name = "Bob", .phone = bob.account.phone}},
          .backup_key = std::nullopt}));
  auto started = lib().call<fn::Messenger_start_restore>(laptop.handle);
  ASSERT_TRUE(started.has_value()) << why(started);
  EXPECT_TRUE(*started);

  // Bob's device checks that the asker is a new device of Alice's and answers, with the
  // profile it knows of her among the replies.
  ASSERT_TRUE(eventually([&] {
    auto h = lib().call<fn::Messenger_restore_profile_hint>(laptop.handle);
    return h && h->has_value() && (*h)->name == "Alice A";
  })) << "Bob's answer carries the profile he knows of Alice";

  // Starting again finds the restore running.
  auto again = lib().call<fn::Messenger_start_restore>(laptop.handle);
  ASSERT_TRUE(again.has_value()) << why(again);
  EXPECT_FALSE(*again);
}

}  // namespace
}  // namespace orlind::ffi::e2e
