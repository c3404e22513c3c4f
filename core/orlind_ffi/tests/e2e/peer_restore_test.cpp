// The peer-assisted restore through the product library against the test service: Alice
// loses her computer and starts over on a new one, which asks her contact Bob for help; Bob's
// device answers with the profile it knows of her, and sends again what it had sent her lost
// computer that never arrived.
//
// Every wait is on the messengers' events (or the service's own bounded waits), never a
// pause. A message meant for the lost computer is known taken by the service (its own "sent"
// status, by its id) before that computer is revoked, so it can only come again through the
// resend; what an answer brings is checked behind a later message of Bob's, which his outbox
// sends after everything queued before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "e2e/library.h"
#include "e2e/service_process.h"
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
    c.server_url = service.http_url;  // the backup service is reached over the same address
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

  // The texts of the chat's messages, sorted; system lines left out.
  std::vector<std::string> texts(const Device& at, const std::string& chat) {
    std::vector<std::string> out;
    for (const auto& m : messages(at, chat))
      if (!m.notice) out.push_back(m.text);
    std::sort(out.begin(), out.end());
    return out;
  }

  ChatMessage send(Device& from, const Device& to, const std::string& text) {
    auto sent = lib().call<fn::Messenger_send_text>(from.handle, to.account.user_id, text,
                                                    std::optional<std::string>{});
    EXPECT_TRUE(sent.has_value()) << why(sent);
    return sent.value_or(ChatMessage{});
  }

  // Waits for a message with `text` from `from` to show up at `at`.
  bool arrives(Device& at, const Device& from, const std::string& text) {
    return at.events->wait_for([&](const MessengerEvent& e) {
      return e.kind == Kind::message_added && e.message && e.message->text == text &&
             e.message->chat_id == from.account.user_id;
    });
  }

  // The old computer is gone: off (if it is not yet), its place taken by a new device of the
  // account that knows nothing yet, and then revoked at the service.
  void lose_alices_computer() {
    if (alice.handle != 0) lib().release_messenger(std::exchange(alice.handle, 0));
    const auto added = service.add_device(alice.account.phone);
    ASSERT_TRUE(added);
    laptop.account = *added;
    ASSERT_EQ(service.ask("remove " + alice.account.user_id + " " +
                          std::to_string(alice.account.device_id)),
              std::optional<std::string>("ok"));
    ASSERT_NO_FATAL_FAILURE(open(laptop));
  }

  // The new device knows Bob as a contact, then starts the restore, which asks him.
  void ask_bob() {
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
  }

  // Alice and Bob open, Alice receives "before the backup" from Bob and backs it up under
  // `key`.
  void backed_up_text_from_bob(wire::Bytes& key) {
    ASSERT_NO_FATAL_FAILURE(open(alice));
    ASSERT_NO_FATAL_FAILURE(open(bob));
    send(bob, alice, "before the backup");
    ASSERT_TRUE(arrives(alice, bob, "before the backup"));
    key = lib().call<fn::backup_backup_new_key>(std::nullopt, alice.account.user_id).value();
    auto uploaded = lib().call<fn::backup_backup_upload>(alice.handle, key);
    ASSERT_TRUE(uploaded.has_value()) << why(uploaded);
  }

  ServiceProcess service{{"+15550007201", "+15550007202"}};
  Device alice, bob, laptop;
};

// Checks `done` now and again after each event of `d`, until it holds or the events stop.
bool until(Device& d, const std::function<bool()>& done) {
  return done() || d.events->wait_for([&](const MessengerEvent&) { return done(); });
}

TEST_F(PeerRestore, AContactsDeviceAnswersTheNewDevicesAsk) {
  ASSERT_NO_FATAL_FAILURE(open(alice));
  ASSERT_NO_FATAL_FAILURE(open(bob));
  ASSERT_TRUE(lib().call<fn::Messenger_set_my_profile>(
      alice.handle, Profile{.name = "Alice A", .avatar = std::nullopt}));
  send(alice, bob, "hi");
  // Bob keeps the chat and knows Alice's profile as she published it.
  ASSERT_TRUE(until(bob, [&] {
    auto p = lib().call<fn::Messenger_user_profile>(
        bob.handle, std::optional<std::string>(alice.account.user_id));
    return p && p->profile_name == std::optional<std::string>("Alice A");
  }));

  ASSERT_NO_FATAL_FAILURE(lose_alices_computer());
  EXPECT_TRUE(messages(laptop, bob.account.user_id).empty());
  auto hint = lib().call<fn::Messenger_restore_profile_hint>(laptop.handle);
  ASSERT_TRUE(hint.has_value()) << why(hint);
  EXPECT_FALSE(hint->has_value());

  ASSERT_NO_FATAL_FAILURE(ask_bob());
  // Bob's device checks that the asker is a new device of Alice's and answers: the chat
  // existed (its line comes first), and the profile he knows of her follows.
  ASSERT_TRUE(laptop.events->wait_for([&](const MessengerEvent& e) {
    return e.kind == Kind::message_added && e.message && e.message->notice &&
           e.message->notice->kind == ChatNoticeKind::chat_restored &&
           e.message->chat_id == bob.account.user_id;
  })) << "Bob's answer says the two had a chat";
  send(bob, laptop, "welcome back");
  ASSERT_TRUE(arrives(laptop, bob, "welcome back"));
  hint = lib().call<fn::Messenger_restore_profile_hint>(laptop.handle);
  ASSERT_TRUE(hint.has_value()) << why(hint);
  ASSERT_TRUE(hint->has_value()) << "Bob's answer carries the profile he knows of Alice";
  EXPECT_EQ((*hint)->name, "Alice A");

  // Starting again finds the restore running.
  auto again = lib().call<fn::Messenger_start_restore>(laptop.handle);
  ASSERT_TRUE(again.has_value()) << why(again);
  EXPECT_FALSE(*again);
}

// The app starts the restore when the new device opens, before its restore page brings the
// chats back: the contacts that the backup brings are asked all the same. Bob names himself
// only once Alice's computer is gone, so only his answer can bring the name to her new one.
TEST_F(PeerRestore, ARestoreStartedBeforeTheBackupCameBackAsksTheContactsItBrought) {
  wire::Bytes key;
  ASSERT_NO_FATAL_FAILURE(backed_up_text_from_bob(key));
  lib().release_messenger(std::exchange(alice.handle, 0));
  ASSERT_TRUE(lib().call<fn::Messenger_set_my_profile>(
      bob.handle, Profile{.name = "Bob Later", .avatar = std::nullopt}));

  ASSERT_NO_FATAL_FAILURE(lose_alices_computer());
  auto started = lib().call<fn::Messenger_start_restore>(laptop.handle);
  ASSERT_TRUE(started.has_value()) << why(started);
  EXPECT_TRUE(*started) << "a restore starts with nobody known to ask";
  auto restored = lib().call<fn::backup_backup_restore>(laptop.handle, key);
  ASSERT_TRUE(restored.has_value()) << why(restored);
  ASSERT_TRUE(restored->restored);

  EXPECT_TRUE(until(laptop, [&] {
    auto p = lib().call<fn::Messenger_user_profile>(
        laptop.handle, std::optional<std::string>(bob.account.user_id));
    return p && p->profile_name == std::optional<std::string>("Bob Later");
  })) << "Bob, whom the backup brought back, was asked and answered with his profile";
}

// Alice keeps her phone and adds a computer that restores the phone's backup. Bob's name
// reached her phone with his messages, not as a dated profile; the backup brings it to the
// computer all the same. Bob's device does not answer an account that lost no device, so
// only the backup can bring it.
TEST_F(PeerRestore, ANameLearnedFromMessagesComesBackWithTheBackupBesideTheKeptPhone) {
  ASSERT_NO_FATAL_FAILURE(open(alice));
  ASSERT_NO_FATAL_FAILURE(open(bob));
  ASSERT_TRUE(lib().call<fn::Messenger_set_my_profile>(
      bob.handle, Profile{.name = "Bob Early", .avatar = std::nullopt}));
  send(bob, alice, "before the backup");
  ASSERT_TRUE(arrives(alice, bob, "before the backup"));
  auto bobs_name = [&](Device& at) {
    auto p = lib().call<fn::Messenger_user_profile>(
        at.handle, std::optional<std::string>(bob.account.user_id));
    return p ? p->profile_name : std::nullopt;
  };
  ASSERT_TRUE(until(alice, [&] { return bobs_name(alice) == "Bob Early"; }));
  const wire::Bytes key =
      lib().call<fn::backup_backup_new_key>(std::nullopt, alice.account.user_id).value();
  auto uploaded = lib().call<fn::backup_backup_upload>(alice.handle, key);
  ASSERT_TRUE(uploaded.has_value()) << why(uploaded);

  const auto added = service.add_device(alice.account.phone);
  ASSERT_TRUE(added);
  laptop.account = *added;
  ASSERT_NO_FATAL_FAILURE(open(laptop));
  auto restored = lib().call<fn::backup_backup_restore>(laptop.handle, key);
  ASSERT_TRUE(restored.has_value()) << why(restored);
  ASSERT_TRUE(restored->restored);
  EXPECT_EQ(texts(laptop, bob.account.user_id), std::vector<std::string>{"before the backup"});
  EXPECT_EQ(bobs_name(laptop), std::optional<std::string>("Bob Early"));
}

// What Bob sent after Alice's last backup reached only her lost computer. Once her new one
// has restored the backup and asked him, his device sends it again, and the chat shows it
// once, beside what the backup brought back.
TEST_F(PeerRestore, WhatTheLostComputerNeverGotIsSentAgainAfterTheRestore) {
  wire::Bytes key;
  ASSERT_NO_FATAL_FAILURE(backed_up_text_from_bob(key));

  // The computer is off: the service takes the message for it, and it never comes back. The
  // message has to be taken before the computer is revoked, or Bob would find the new device
  // at once and send it there in the first place.
  lib().release_messenger(std::exchange(alice.handle, 0));
  const ChatMessage away = send(bob, alice, "while you were away");
  ASSERT_TRUE(bob.events->wait_for([&](const MessengerEvent& e) {
    return e.kind == Kind::message_status_changed && e.message_id == away.id &&
           e.status == MessageStatus::sent;
  }));

  ASSERT_NO_FATAL_FAILURE(lose_alices_computer());
  auto restored = lib().call<fn::backup_backup_restore>(laptop.handle, key);
  ASSERT_TRUE(restored.has_value()) << why(restored);
  ASSERT_TRUE(restored->restored);
  // The backup brings back what it held. Bob's device may already have seen Alice's computer
  // replaced and sent the lost message again on its own, before the ask: either way it is
  // there once in the end (below).
  const auto restored_texts = texts(laptop, bob.account.user_id);
  EXPECT_EQ(std::count(restored_texts.begin(), restored_texts.end(), "before the backup"), 1);
  EXPECT_LE(std::count(restored_texts.begin(), restored_texts.end(), "while you were away"), 1);
  EXPECT_LE(restored_texts.size(), 2u) << "nothing else came back";

  ASSERT_NO_FATAL_FAILURE(ask_bob());
  ASSERT_TRUE(arrives(laptop, bob, "while you were away"));
  // The new device confirms it: Bob sees it delivered, which the lost computer never did.
  ASSERT_TRUE(bob.events->wait_for([&](const MessengerEvent& e) {
    return e.kind == Kind::message_status_changed && e.message_id == away.id &&
           e.status == MessageStatus::delivered;
  }));
  send(bob, laptop, "welcome back");
  ASSERT_TRUE(arrives(laptop, bob, "welcome back"));
  EXPECT_EQ(texts(laptop, bob.account.user_id),
            (std::vector<std::string>{"before the backup", "welcome back", "while you were away"}));
  const auto shown = messages(laptop, bob.account.user_id);
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                          [&](const ChatMessage& m) { return m.id == away.id; }),
            1)
      << "the copy that came again keeps the message's id";
}

}  // namespace
}  // namespace orlind::ffi::e2e
