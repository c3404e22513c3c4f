// Finding accounts by phone number through the product library against the test service:
// what is answered, what reaches the contact rows, and a device the service no longer knows.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;
using Kind = MessengerEventKind;
using Phones = std::vector<std::string>;

// Looks up phone numbers as alice against a service started with two accounts, and checks both the
// direct answer and the number that ends up on the contact's chat row. SetUp opens no messenger:
// each test calls open with the token it wants, so the same account can come up with its own token
// or a wrong one. The handle and event stream filled there are shared with the test body and with
// TearDown.
class ContactLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.devices.size(), 2u);
    alice = service.devices[0];
    bob = service.devices[1];
  }
  void TearDown() override {
    // Zero means no messenger is open, so a test that stopped before open has nothing to release.
    if (handle != 0) lib().release_messenger(std::exchange(handle, 0));
  }

  void open(const std::string& token) {
    MessengerConfig c = service.config_for(alice, dir.path());
    c.server_url = service.http_url;
    c.device_token = token;
    open_messenger(c, handle, events, false);
  }

  // The phone number alice's chat list shows for bob.
  std::optional<std::string> phone_shown_for_bob() {
    auto chats = lib().call<fn::Messenger_list_chats>(handle);
    EXPECT_TRUE(chats.has_value()) << why(chats);
    if (!chats) return std::nullopt;
    auto it = std::find_if(chats->begin(), chats->end(),
                           [&](const ChatSummary& c) { return c.peer == bob.user_id; });
    // A missing row and a row without a number both return nullopt; this check makes the first a
    // failure, so callers can read nullopt as "no number".
    EXPECT_NE(it, chats->end());
    return it == chats->end() ? std::nullopt : it->phone;
  }

  ServiceProcess service{{"+15550005001", "+15550005002"}};
  ServiceDevice alice, bob;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

TEST_F(ContactLookup, FoundAccountsAreAnsweredAndTheirNumbersKeptOnTheContact) {
  ASSERT_NO_FATAL_FAILURE(open(alice.token));
  // The message gives alice a chat row for bob, which phone_shown_for_bob needs.
  auto sent = lib().call<fn::Messenger_send_text>(handle, bob.user_id, std::string("hi"),
                                                  std::optional<std::string>{});
  ASSERT_TRUE(sent.has_value()) << why(sent);
  EXPECT_FALSE(phone_shown_for_bob().has_value());

  for (const Phones& none : {Phones{}, Phones{"", ""}, Phones{"+15550005999"}}) {
    auto found = lib().call<fn::Messenger_lookup_contacts>(handle, none);
    ASSERT_TRUE(found.has_value()) << why(found);
    EXPECT_TRUE(found->empty());
  }

  // Four entries give one result: the empty and the unknown number drop out, and bob's repeated
  // number is answered once.
  auto found = lib().call<fn::Messenger_lookup_contacts>(
      handle, Phones{"", bob.phone, "+15550005999", bob.phone});
  ASSERT_TRUE(found.has_value()) << why(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].phone, bob.phone);
  EXPECT_EQ((*found)[0].user_id, bob.user_id);
  EXPECT_EQ(phone_shown_for_bob(), bob.phone);
}

TEST_F(ContactLookup, ARejectedTokenAnswersUnauthorizedAndSignsOutOnce) {
  ASSERT_NO_FATAL_FAILURE(open("not-a-token"));
  // Two refused calls let the count at the end tell one sign-out per messenger from one per call.
  for (int i = 0; i < 2; ++i) {
    auto found = lib().call<fn::Messenger_lookup_contacts>(handle, Phones{bob.phone});
    ASSERT_FALSE(found.has_value());
    ASSERT_TRUE(found.error().error.has_value()) << found.error().panic;
    EXPECT_EQ(found.error().error->kind, MessengerErrorKind::unauthorized);
  }
  ASSERT_TRUE(events->wait_for([](const MessengerEvent& e) { return e.kind == Kind::logged_out; }));
  EXPECT_EQ(std::count_if(events->seen().begin(), events->seen().end(),
                          [](const MessengerEvent& e) { return e.kind == Kind::logged_out; }),
            1);
}

}  // namespace
}  // namespace orlind::ffi::e2e
