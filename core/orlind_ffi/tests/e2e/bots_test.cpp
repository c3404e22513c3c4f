// The account's bots and bot provisioners through the product library against the test
// service: making, listing, renaming and deleting bots, provisioners whose bots stay or go
// (with their chats), the service's sign-out and its rate limit as the app meets them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;
using Kind = MessengerEventKind;

// Each test gets a fixture of its own, and with it a new service process and data directory, so no
// bots carry over between tests. SetUp opens alice's messenger over both. The helpers then look
// from two sides: most go through the library on handle, while provisioned_bot acts on the service
// directly, as a bot's owner outside the app would.
class Bots : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    alice = service.devices.at(0);
    MessengerConfig c = service.config_for(alice, dir.path());
    // This must follow config_for, whose result it changes, and precede the open, which reads it.
    c.server_url = service.http_url;
    open_messenger(c, handle, events);
  }
  // This runs even when SetUp stopped early, in which case handle is still 0 and there is nothing
  // to release. The exchange clears the handle as it is handed over, so it cannot be released
  // twice.
  void TearDown() override {
    if (handle != 0) lib().release_messenger(std::exchange(handle, 0));
  }

  // Names keep the order of the library's list, and the tests compare that order too. A failed
  // call gives an empty list but also records a failure, so a test that expects no bots cannot
  // pass on an error.
  std::vector<std::string> names() {
    auto listed = lib().call<fn::Messenger_list_bots>(handle);
    EXPECT_TRUE(listed.has_value()) << why(listed);
    std::vector<std::string> out;
    if (listed)
      for (const auto& b : *listed) out.push_back(b.name);
    return out;
  }
  // A failed listing answers false and records a failure, so EXPECT_FALSE(has_chat(...)) does not
  // pass just because the call failed.
  bool has_chat(const std::string& peer) {
    auto chats = lib().call<fn::Messenger_list_chats>(handle);
    EXPECT_TRUE(chats.has_value()) << why(chats);
    return chats && std::any_of(chats->begin(), chats->end(),
                                [&](const ChatSummary& c) { return c.peer == peer; });
  }
  // The assertion here only leaves this helper. Callers wrap it in ASSERT_NO_FATAL_FAILURE so that
  // the test itself stops when the message was not sent.
  void chat_with(const std::string& peer) {
    auto sent = lib().call<fn::Messenger_send_text>(handle, peer, std::string("hello bot"),
                                                    std::optional<std::string>{});
    ASSERT_TRUE(sent.has_value()) << why(sent);
  }
  // The service makes the bot with the provisioner's token, without the library taking part. Its
  // reply is split at whitespace, so "bot 42" gives the id "42". With no answer the line is empty,
  // the tag check fails and the returned id is empty.
  std::string provisioned_bot(const std::string& token, const std::string& name) {
    auto line = service.ask("provisioned-bot " + token + " " + name).value_or("");
    std::istringstream words(line);
    std::string tag, id;
    words >> tag >> id;
    EXPECT_EQ(tag, "bot") << line;
    return id;
  }
  // This counts what the stream has seen so far and does not wait, so call it after a wait_for has
  // matched the first sign-out.
  std::size_t logged_out_events() {
    return static_cast<std::size_t>(
        std::count_if(events->seen().begin(), events->seen().end(),
                      [](const MessengerEvent& e) { return e.kind == Kind::logged_out; }));
  }

  ServiceProcess service{{"+15550007001"}};
  ServiceDevice alice;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

TEST_F(Bots, BotsAreMadeListedRenamedAndDeleted) {
  EXPECT_TRUE(names().empty());
  // The blanks on both sides are there to show trimming: "  Helper  " must come back as "Helper".
  auto made = lib().call<fn::Messenger_create_bot>(handle, std::string("  Helper  "));
  ASSERT_TRUE(made.has_value()) << why(made);
  EXPECT_EQ(made->name, "Helper");
  EXPECT_FALSE(made->user_id.empty());
  EXPECT_GE(made->device_id, 1u);
  EXPECT_FALSE(made->device_token.empty());
  auto second = lib().call<fn::Messenger_create_bot>(handle, std::string("Second"));
  ASSERT_TRUE(second.has_value()) << why(second);
  EXPECT_EQ(names(), (std::vector<std::string>{"Helper", "Second"}));

  auto renamed = lib().call<fn::Messenger_rename_bot>(handle, made->user_id, std::string(" Aide"));
  ASSERT_TRUE(renamed.has_value()) << why(renamed);
  EXPECT_EQ(renamed->name, "Aide");
  EXPECT_EQ(renamed->user_id, made->user_id);
  auto refused =
      lib().call<fn::Messenger_rename_bot>(handle, std::string("nobody"), std::string("X"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().error->kind, MessengerErrorKind::not_found);

  // The chat must exist before the delete, or its absence afterwards would prove nothing.
  ASSERT_NO_FATAL_FAILURE(chat_with(made->user_id));
  ASSERT_TRUE(has_chat(made->user_id));
  // The delete answers the bots that remain: of the two made above, only the second.
  auto left = lib().call<fn::Messenger_delete_bot>(handle, made->user_id);
  ASSERT_TRUE(left.has_value()) << why(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].user_id, second->user_id);
  EXPECT_FALSE(has_chat(made->user_id));
  EXPECT_EQ(names(), (std::vector<std::string>{"Second"}));
}

TEST_F(Bots, ProvisionersKeepOrTakeTheirBotsAndTheChatsOfTakenBotsGo) {
  auto kept = lib().call<fn::Messenger_create_bot_provisioner>(handle, std::string(" Agents "));
  ASSERT_TRUE(kept.has_value()) << why(kept);
  EXPECT_EQ(kept->name, "Agents");
  EXPECT_FALSE(kept->token.empty());
  // This id is kept for the chat checks below; A2 only has to be counted.
  const std::string a1 = provisioned_bot(kept->token, "A1");
  provisioned_bot(kept->token, "A2");
  auto listed = lib().call<fn::Messenger_list_bot_provisioners>(handle);
  ASSERT_TRUE(listed.has_value()) << why(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].bot_count, 2u);
  EXPECT_EQ(names(), (std::vector<std::string>{"A1", "A2"}));

  ASSERT_NO_FATAL_FAILURE(chat_with(a1));
  // With true the provisioner goes but its bots stay: A1 and A2 are still listed and the chat with
  // A1 is untouched.
  auto none = lib().call<fn::Messenger_delete_bot_provisioner>(handle, kept->provisioner_id, true);
  ASSERT_TRUE(none.has_value()) << why(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(has_chat(a1));
  EXPECT_EQ(names(), (std::vector<std::string>{"A1", "A2"}));

  auto taken = lib().call<fn::Messenger_create_bot_provisioner>(handle, std::string("Temp"));
  ASSERT_TRUE(taken.has_value()) << why(taken);
  const std::string b1 = provisioned_bot(taken->token, "B1");
  EXPECT_EQ(names().size(), 3u);  // the stored list now knows B1
  ASSERT_NO_FATAL_FAILURE(chat_with(b1));
  // With false the bots go along with the provisioner. B1 and its chat disappear, while A1 and A2,
  // left over from the provisioner deleted earlier, must not be touched.
  auto gone =
      lib().call<fn::Messenger_delete_bot_provisioner>(handle, taken->provisioner_id, false);
  ASSERT_TRUE(gone.has_value()) << why(gone);
  EXPECT_FALSE(has_chat(b1));
  EXPECT_TRUE(has_chat(a1));
  EXPECT_EQ(names(), (std::vector<std::string>{"A1", "A2"}));
}

TEST_F(Bots, TheServicesSignOutStopsTheMessengerOnceAndItsRateLimitCarriesItsWait) {
  // The 30 in this request is the wait that the error must carry to the app in retry_after_s.
  ASSERT_EQ(service.ask("bots-refuse 429 2 30 1"), "ok");
  auto limited = lib().call<fn::Messenger_list_bot_provisioners>(handle);
  ASSERT_FALSE(limited.has_value());
  ASSERT_TRUE(limited.error().error.has_value()) << limited.error().panic;
  EXPECT_EQ(limited.error().error->kind, MessengerErrorKind::rate_limited);
  EXPECT_EQ(limited.error().error->retry_after_s, 30u);

  // A 401 with another code only answers the error.
  ASSERT_EQ(service.ask("bots-refuse 401 3 0 1"), "ok");
  auto other = lib().call<fn::Messenger_list_bots>(handle);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().error->kind, MessengerErrorKind::invalid);
  // The fallback is the failing value: if the call itself fails, value_or(true) reads as logged
  // out and the check fails. The later check uses false for the same reason.
  EXPECT_FALSE(lib().call<fn::Messenger_is_logged_out>(handle).value_or(true));
  // The service is asked as well, since the messenger's own flag would not show a dropped
  // connection.
  EXPECT_EQ(service.ask("connected " + alice.user_id + " " + std::to_string(alice.device_id)),
            "yes");

  ASSERT_EQ(service.ask("bots-refuse 401 1 0 2"), "ok");
  // Any bot call can meet the sign-out; here it is a create, and the listing below meets it again.
  auto first = lib().call<fn::Messenger_create_bot>(handle, std::string("Late"));
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().error->kind, MessengerErrorKind::unauthorized);
  // The event is awaited before the service is asked about the connection and before the events
  // are counted.
  ASSERT_TRUE(events->wait_for([](const MessengerEvent& e) { return e.kind == Kind::logged_out; }));
  EXPECT_EQ(service.ask("disconnected " + alice.user_id + " " + std::to_string(alice.device_id)),
            "yes");
  auto again = lib().call<fn::Messenger_list_bot_provisioners>(handle);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().error->kind, MessengerErrorKind::unauthorized);
  EXPECT_TRUE(lib().call<fn::Messenger_is_logged_out>(handle).value_or(false));
  // Two calls were answered unauthorized, yet the app must hear of the sign-out once. Counting
  // after the second call is what would show a repeat.
  EXPECT_EQ(logged_out_events(), 1u);
}

}  // namespace
}  // namespace orlind::ffi::e2e
