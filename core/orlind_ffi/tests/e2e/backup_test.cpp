// The backup through the product library against the test service, as the app drives it: a
// root key made and checked, a backup refused for another account's key and then made, the
// chats back on a second device of the account with the progress at its end, a generation
// that holds no archive refused by the kind of a damaged backup, a reset that leaves nothing
// to restore, the status still answered once the messenger is closed, and a generation of an
// older key restored while the device keeps its own key.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;
using Kind = MessengerEventKind;

// The id of a key in its 57-byte form.
wire::Bytes id_of(const wire::Bytes& key) {
  return wire::Bytes(key.begin() + 1, key.begin() + 9);
}

struct Device {
  ServiceDevice account;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

class Backup : public ::testing::Test {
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
    c.server_url = service.http_url;
    open_messenger(c, d.handle, d.events);
  }

  // Another device of Alice's account.
  void add_laptop() {
    const auto added = service.add_device(alice.account.phone);
    ASSERT_TRUE(added);
    laptop.account = *added;
  }

  // Alice and Bob open, and Alice receives "one", "two" and "three" from Bob.
  void three_texts_from_bob() {
    ASSERT_NO_FATAL_FAILURE(open(alice));
    ASSERT_NO_FATAL_FAILURE(open(bob));
    for (Device* d : {&alice, &bob}) {
      const std::string address = d->account.user_id + " " + std::to_string(d->account.device_id);
      ASSERT_TRUE(service.ask("keys " + address).value_or("").starts_with("keys "));
    }
    for (const char* text : {"one", "two", "three"}) {
      auto sent = lib().call<fn::Messenger_send_text>(
          bob.handle, alice.account.user_id, std::string(text), std::optional<std::string>{});
      ASSERT_TRUE(sent.has_value()) << why(sent);
      ASSERT_TRUE(alice.events->wait_for([&](const MessengerEvent& e) {
        return e.kind == Kind::message_added && e.message && e.message->text == text;
      }));
    }
  }

  std::vector<std::string> texts(const Device& at, const Device& peer) {
    auto page = lib().call<fn::Messenger_list_messages>(at.handle, peer.account.user_id,
                                                        std::optional<std::string>{}, 50u);
    EXPECT_TRUE(page.has_value()) << why(page);
    std::vector<std::string> out;
    if (!page) return out;
    for (const auto& m : *page) out.push_back(m.text);
    std::sort(out.begin(), out.end());
    return out;
  }

  ServiceProcess service{{"+15550007101", "+15550007102"}};
  Device alice, bob, laptop;
};

TEST_F(Backup, KeysAreMadeAndCheckedWithoutAMessenger) {
  const std::string& me = alice.account.user_id;
  auto key = lib().call<fn::backup_backup_new_key>(std::nullopt, me);
  ASSERT_TRUE(key.has_value());
  ASSERT_EQ(key->size(), 57u);
  EXPECT_EQ((*key)[0], 1);
  EXPECT_NE(*key, lib().call<fn::backup_backup_new_key>(std::nullopt, me).value())
      << "random every time";

  const auto matches = [&](const wire::Bytes& k, const std::string& user) {
    return lib().call<fn::backup_backup_key_matches>(std::nullopt, k, user).value_or(true);
  };
  EXPECT_TRUE(matches(*key, me));
  EXPECT_FALSE(matches(*key, bob.account.user_id));
  wire::Bytes damaged = *key;
  damaged[40] ^= 1;  // the key no longer gives its id
  EXPECT_FALSE(matches(damaged, me));
  EXPECT_FALSE(matches(wire::Bytes(key->begin(), key->end() - 1), me));
  EXPECT_FALSE(matches({}, me));
}

TEST_F(Backup, BackedUpChatsComeBackOnAnotherDeviceOfTheAccount) {
  ASSERT_NO_FATAL_FAILURE(three_texts_from_bob());
  const wire::Bytes key =
      lib().call<fn::backup_backup_new_key>(std::nullopt, alice.account.user_id).value();

  auto before = lib().call<fn::backup_backup_status>(alice.handle);
  ASSERT_TRUE(before.has_value()) << why(before);
  EXPECT_EQ(before->last_upload_ms, 0);
  EXPECT_TRUE(before->due) << "never backed up";

  // Another account's key is refused, and the status says so.
  const wire::Bytes foreign =
      lib().call<fn::backup_backup_new_key>(std::nullopt, bob.account.user_id).value();
  auto refused = lib().call<fn::backup_backup_upload>(alice.handle, foreign);
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(refused.error().error);
  EXPECT_EQ(refused.error().error->message, "invalid argument: backup key of another account");
  auto after_refusal = lib().call<fn::backup_backup_status>(alice.handle);
  ASSERT_TRUE(after_refusal.has_value());
  EXPECT_EQ(after_refusal->last_error, std::optional<std::string>("key"));

  auto uploaded = lib().call<fn::backup_backup_upload>(alice.handle, key);
  ASSERT_TRUE(uploaded.has_value()) << why(uploaded);
  EXPECT_GT(uploaded->last_upload_ms, 0);
  EXPECT_GT(uploaded->generation, 0u);
  EXPECT_GT(uploaded->size, 0u);
  EXPECT_FALSE(uploaded->last_error);

  // Nothing is escrowed from this device; the service holds no key.
  EXPECT_EQ(lib().call<fn::backup_backup_escrow_key>(alice.handle, key), false);
  auto escrowed = lib().call<fn::backup_backup_escrowed_key>(alice.handle);
  ASSERT_TRUE(escrowed.has_value()) << why(escrowed);
  EXPECT_FALSE(*escrowed);

  ASSERT_NO_FATAL_FAILURE(add_laptop());
  ASSERT_NO_FATAL_FAILURE(open(laptop));
  auto restored = lib().call<fn::backup_backup_restore>(laptop.handle, key);
  ASSERT_TRUE(restored.has_value()) << why(restored);
  EXPECT_TRUE(restored->restored);
  EXPECT_EQ(restored->generation, uploaded->generation);
  EXPECT_EQ(restored->messages, 3u);
  EXPECT_EQ(restored->chats, 1u);
  EXPECT_FALSE(restored->orphan);
  EXPECT_EQ(lib().call<fn::backup_backup_restore_progress>(laptop.handle), 1.0);
  EXPECT_EQ(texts(laptop, bob), (std::vector<std::string>{"one", "three", "two"}));

  // A key of the account that made no backup restores nothing and is no error.
  const wire::Bytes unused =
      lib().call<fn::backup_backup_new_key>(std::nullopt, alice.account.user_id).value();
  auto nothing = lib().call<fn::backup_backup_restore>(laptop.handle, unused);
  ASSERT_TRUE(nothing.has_value()) << why(nothing);
  EXPECT_EQ(*nothing, BackupRestoreOutcome{});
  EXPECT_EQ(lib().call<fn::backup_backup_restore_progress>(laptop.handle), 0.0);

  // A generation of that key that holds no archive is damaged, and its kind says so.
  ASSERT_EQ(
      service.ask("generation " + alice.account.user_id + " 1 " + util::to_hex(id_of(unused))),
      "ok");
  auto damaged = lib().call<fn::backup_backup_restore>(laptop.handle, unused);
  ASSERT_FALSE(damaged.has_value());
  ASSERT_TRUE(damaged.error().error);
  EXPECT_EQ(damaged.error().error->kind, MessengerErrorKind::backup_damaged);
  EXPECT_EQ(damaged.error().error->message, "invalid argument: backup archive damaged");

  // After a reset the service keeps no generation, and the status starts again.
  auto reset = lib().call<fn::backup_backup_reset>(alice.handle);
  ASSERT_TRUE(reset.has_value()) << why(reset);
  auto gone = lib().call<fn::backup_backup_restore>(laptop.handle, key);
  ASSERT_TRUE(gone.has_value()) << why(gone);
  EXPECT_FALSE(gone->restored);
  auto fresh = lib().call<fn::backup_backup_status>(alice.handle);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->last_upload_ms, 0);
  EXPECT_EQ(fresh->generation, 0u);

  // A closed messenger still tells its status, and runs nothing.
  ASSERT_TRUE(lib().call<fn::Messenger_close>(alice.handle).has_value());
  EXPECT_TRUE(lib().call<fn::backup_backup_status>(alice.handle).has_value());
  auto closed = lib().call<fn::backup_backup_upload>(alice.handle, key);
  ASSERT_FALSE(closed.has_value());
  ASSERT_TRUE(closed.error().error);
  EXPECT_EQ(closed.error().error->message, "messenger is closed");
  auto closed_restore = lib().call<fn::backup_backup_restore>(alice.handle, key);
  ASSERT_FALSE(closed_restore.has_value());
  EXPECT_EQ(closed_restore.error().error->kind, MessengerErrorKind::closed);
}

TEST_F(Backup, LateRestoreBringsBackAnOlderKeysGenerationAndKeepsTheDevicesKey) {
  ASSERT_NO_FATAL_FAILURE(three_texts_from_bob());
  const std::string& me = alice.account.user_id;
  const auto new_key = [&] {
    return lib().call<fn::backup_backup_new_key>(std::nullopt, me).value();
  };
  const wire::Bytes old_key = new_key();
  const wire::Bytes kept = new_key();
  auto uploaded = lib().call<fn::backup_backup_upload>(alice.handle, old_key);
  ASSERT_TRUE(uploaded.has_value()) << why(uploaded);
  // The service also lists a generation of another key that holds nothing.
  const wire::Bytes broken = new_key();
  ASSERT_EQ(service.ask("generation " + me + " 1 " + util::to_hex(id_of(broken))), "ok");

  ASSERT_NO_FATAL_FAILURE(add_laptop());
  ASSERT_NO_FATAL_FAILURE(open(laptop));
  ASSERT_TRUE(lib().call<fn::backup_e2e_backup_share_key>(laptop.handle, kept));
  const auto late = [&](const wire::Bytes& k) {
    return lib().call<fn::backup_e2e_backup_late_restore>(laptop.handle, k);
  };
  const auto text_of = [](const auto& r) { return r ? std::string("ok") : why(r); };
  wire::Bytes damaged = old_key;
  damaged[3] ^= 1;
  EXPECT_EQ(text_of(late(damaged)), "invalid argument: bad backup key");
  EXPECT_EQ(text_of(late(
                lib().call<fn::backup_backup_new_key>(std::nullopt, bob.account.user_id).value())),
            "invalid argument: backup key of another account");

  // The kept key, a key without generations and one whose only generation cannot be opened
  // restore nothing, without an error.
  for (const wire::Bytes& k : {kept, new_key(), broken}) {
    auto nothing = late(k);
    ASSERT_TRUE(nothing.has_value()) << why(nothing);
    EXPECT_EQ(*nothing, BackupRestoreOutcome{});
  }

  auto restored = late(old_key);
  ASSERT_TRUE(restored.has_value()) << why(restored);
  EXPECT_TRUE(restored->restored);
  EXPECT_EQ(restored->generation, uploaded->generation);
  EXPECT_EQ(restored->messages, 3u);
  EXPECT_EQ(texts(laptop, bob), (std::vector<std::string>{"one", "three", "two"}));
  auto state = lib().call<fn::backup_e2e_backup_key_state>(laptop.handle);
  ASSERT_TRUE(state.has_value()) << why(state);
  EXPECT_EQ(state->key_id, id_of(kept)) << "the device's own key stays";

  ASSERT_TRUE(lib().call<fn::Messenger_close>(laptop.handle).has_value());
  auto closed = late(old_key);
  ASSERT_FALSE(closed.has_value());
  ASSERT_TRUE(closed.error().error);
  EXPECT_EQ(closed.error().error->kind, MessengerErrorKind::closed);
}

}  // namespace
}  // namespace orlind::ffi::e2e
