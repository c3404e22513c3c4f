// A conversation between two accounts through the product library: a message goes out,
// arrives, is delivered and read, then is edited, reacted to, and another is withdrawn;
// each step is seen in the other account's event stream and survives a reopen.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;
using Kind = MessengerEventKind;

// Plays one conversation between two messengers in one process and checks it from the events and
// stored messages of the side that did not act. Each account bundles a device, a data directory, a
// handle and an event stream; the fixture opens both and the test moves from call to awaited
// event. The predicates from status_of and updated go to wait_for, and the status ones also to
// index_of for the order check. After the two sends, each change waits until the one before it was
// seen. The directory outlives the messenger, which lets bob be opened again on the same data.
struct Account {
  ServiceDevice device;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

class Conversation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.devices.size(), 2u);
    alice.device = service.devices[0];
    bob.device = service.devices[1];
    // An ASSERT inside open leaves just open; the wrapper makes SetUp stop as well.
    for (Account* a : {&alice, &bob}) ASSERT_NO_FATAL_FAILURE(open(*a));
  }
  void TearDown() override {
    for (Account* a : {&alice, &bob})
      if (a->handle != 0) lib().release_messenger(std::exchange(a->handle, 0));
  }

  // Also used for the reopen: device and directory stay in the account, so the second messenger
  // starts from what the first one stored.
  void open(Account& a) {
    const MessengerConfig c = service.config_for(a.device, a.dir.path());
    open_messenger(c, a.handle, a.events, false);
  }

  // Text for failure messages. An event of kind 3 for message m1 with status 2 becomes " 3:m1/2",
  // and without a status " 3:m1".
  static std::string dump(const EventStream& s) {
    std::string out;
    for (const auto& e : s.seen())
      out += " " + std::to_string(static_cast<int>(e.kind)) + ":" + e.message_id.value_or("") +
             (e.status ? "/" + std::to_string(static_cast<int>(*e.status)) : "");
    return out;
  }
  // The predicate holds copies of its arguments, so it may outlive them. An event without a
  // message id or status compares unequal and is passed over.
  static auto status_of(const std::string& id, MessageStatus s) {
    return [id, s](const MessengerEvent& e) {
      return e.kind == Kind::message_status_changed && e.message_id == id && e.status == s;
    };
  }
  // The presence of the message is tested before the caller's condition runs, so that condition
  // may use its argument freely.
  static auto updated(const std::string& id, std::function<bool(const ChatMessage&)> what) {
    return [id, what](const MessengerEvent& e) {
      return e.kind == Kind::message_updated && e.message_id == id && e.message && what(*e.message);
    };
  }
  // Without a match this is the size of the list, which is larger than any real index. Wait for
  // both events before comparing two positions.
  static std::ptrdiff_t index_of(const EventStream& s,
                                 const std::function<bool(const MessengerEvent&)>& pred) {
    const auto& seen = s.seen();
    return std::find_if(seen.begin(), seen.end(), pred) - seen.begin();
  }

  // A failed call is recorded and gives an empty list, so the caller's own checks still run.
  std::vector<ChatMessage> messages(const Account& a, const std::string& chat) {
    auto page = lib().call<fn::Messenger_list_messages>(
        a.handle, chat, std::optional<std::string>{}, std::uint32_t{50});
    EXPECT_TRUE(page.has_value()) << why(page);
    return page.value_or(std::vector<ChatMessage>{});
  }
  // The result points into the given list and is valid as long as that list lives unchanged; null
  // means the id is not there.
  static const ChatMessage* find(const std::vector<ChatMessage>& list, const std::string& id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.id == id; });
    return it == list.end() ? nullptr : &*it;
  }
  static bool thumbs_up(const ChatMessage& m) {
    return m.reactions.size() == 1 && m.reactions[0].emoji == "👍" && m.reactions[0].count == 1;
  }

  // What bob must find of alice's two messages once all changes arrived.
  void expect_final(const std::vector<ChatMessage>& list, const std::string& kept,
                    const std::string& withdrawn) {
    const auto* k = find(list, kept);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->text, "hello, bob!");
    EXPECT_TRUE(k->edited_at_ms.has_value());
    // The list is bob's view: alice's message is incoming, and the reaction she gave is not his
    // own.
    EXPECT_FALSE(k->outgoing);
    EXPECT_TRUE(thumbs_up(*k));
    EXPECT_FALSE(k->reactions[0].mine);
    const auto* w = find(list, withdrawn);
    ASSERT_NE(w, nullptr);
    // A withdrawn message keeps its row, flagged and without text, which is why the count after
    // the reopen is still two.
    EXPECT_TRUE(w->deleted);
    EXPECT_TRUE(w->text.empty());
  }

  ServiceProcess service{{"+15550004001", "+15550004002"}};
  Account alice, bob;
};

TEST_F(Conversation, SentReadEditedReactedWithdrawnAndKeptAcrossAReopen) {
  // A chat between two accounts is named by the other side's user id, so to_alice is the chat id
  // in all of bob's calls and events.
  const std::string to_bob = bob.device.user_id, to_alice = alice.device.user_id;
  for (Account* a : {&alice, &bob})
    ASSERT_TRUE(wait_connected(a->handle, *a->events));
  // Both accounts' keys are on the service before either looks for the other's devices.
  for (const Account* a : {&alice, &bob}) {
    const auto keys =
        service.ask("keys " + a->device.user_id + " " + std::to_string(a->device.device_id));
    ASSERT_TRUE(keys && keys->starts_with("keys ")) << keys.value_or("no answer");
  }
  auto first = lib().call<fn::Messenger_send_text>(alice.handle, to_bob, std::string("hello, bob"),
                                                   std::optional<std::string>{});
  ASSERT_TRUE(first.has_value()) << why(first);
  auto second = lib().call<fn::Messenger_send_text>(alice.handle, to_bob, std::string("oops"),
                                                    std::optional<std::string>{});
  ASSERT_TRUE(second.has_value()) << why(second);
  const std::string kept = first->id, withdrawn = second->id;

  // Bob sees both arrive in alice's chat; alice sees the first sent, then delivered.
  for (const auto& id : {kept, withdrawn})
    ASSERT_TRUE(bob.events->wait_for([&](const MessengerEvent& e) {
      return e.kind == Kind::message_added && e.message_id == id && e.chat_id == to_alice &&
             e.message && !e.message->outgoing;
    })) << id
        << dump(*bob.events) << " | alice: " << dump(*alice.events);
  ASSERT_TRUE(alice.events->wait_for(status_of(kept, MessageStatus::delivered)));
  // Both statuses must be in the list before their positions are compared, because index_of
  // returns the list size for one that is absent.
  ASSERT_TRUE(alice.events->wait_for(status_of(kept, MessageStatus::sent)));
  EXPECT_LT(index_of(*alice.events, status_of(kept, MessageStatus::sent)),
            index_of(*alice.events, status_of(kept, MessageStatus::delivered)));

  // Bob reads the chat; alice's stream shows the message read.
  auto read = lib().call<fn::Messenger_mark_read>(bob.handle, to_alice);
  ASSERT_TRUE(read.has_value()) << why(read);
  ASSERT_TRUE(alice.events->wait_for(status_of(kept, MessageStatus::read)));

  // Alice edits, reacts and withdraws the other message; bob's stream shows each.
  auto edit =
      lib().call<fn::Messenger_edit_message>(alice.handle, kept, std::string("hello, bob!"));
  ASSERT_TRUE(edit.has_value()) << why(edit);
  ASSERT_TRUE(bob.events->wait_for(updated(kept, [](const ChatMessage& m) {
    return m.text == "hello, bob!" && m.edited_at_ms.has_value();
  })));
  auto react = lib().call<fn::Messenger_react>(alice.handle, kept, std::optional<std::string>("👍"));
  ASSERT_TRUE(react.has_value()) << why(react);
  ASSERT_TRUE(bob.events->wait_for(updated(kept, thumbs_up)));
  auto withdraw = lib().call<fn::Messenger_delete_message>(alice.handle, withdrawn, true);
  ASSERT_TRUE(withdraw.has_value()) << why(withdraw);
  ASSERT_TRUE(
      bob.events->wait_for(updated(withdrawn, [](const ChatMessage& m) { return m.deleted; })));
  // The same check runs again after the reopen, so a difference there comes from what was stored
  // or loaded.
  ASSERT_NO_FATAL_FAILURE(expect_final(messages(bob, to_alice), kept, withdrawn));

  // Closed, released and opened again, bob finds the same chat and messages.
  ASSERT_TRUE(lib().call<fn::Messenger_close>(bob.handle).has_value());
  lib().release_messenger(std::exchange(bob.handle, 0));
  // The old messenger's stream has ended before a new one opens the same directory. The handle is
  // already zero, so TearDown releases nothing twice if the reopen fails.
  ASSERT_TRUE(bob.events->wait_end());
  ASSERT_NO_FATAL_FAILURE(open(bob));
  auto chats = lib().call<fn::Messenger_list_chats>(bob.handle);
  ASSERT_TRUE(chats.has_value()) << why(chats);
  ASSERT_TRUE(std::any_of(chats->begin(), chats->end(),
                          [&](const ChatSummary& c) { return c.peer == to_alice && !c.is_group; }));
  const auto after = messages(bob, to_alice);
  // Two messages exactly: the reopen neither brought one in again as a duplicate nor dropped the
  // withdrawn one.
  EXPECT_EQ(after.size(), 2u);
  ASSERT_NO_FATAL_FAILURE(expect_final(after, kept, withdrawn));
}

}  // namespace
}  // namespace orlind::ffi::e2e
