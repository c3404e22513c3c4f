// Custody of the backup root key through the product library against the test service: a
// linked device holds the key the account works with from its first opening, a shared key
// reaches the account's other device (also one shared before that device first opened) and
// its confirmation counts as a holder, the key is handed over by QR text, and the
// interface's argument checks answer with their own errors.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;

struct Device {
  ServiceDevice account;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

class BackupKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    phone.account = service.devices[0];
    ASSERT_NO_FATAL_FAILURE(open(phone));
  }
  void TearDown() override {
    for (Device* d : {&phone, &laptop})
      if (d->handle != 0) lib().release_messenger(std::exchange(d->handle, 0));
  }
  void open(Device& d) {
    MessengerConfig c = service.config_for(d.account, d.dir.path());
    c.server_url = service.http_url;
    open_messenger(c, d.handle, d.events);
  }
  void link_laptop() {
    ASSERT_NO_FATAL_FAILURE(approve_laptop());
    ASSERT_NO_FATAL_FAILURE(open_laptop());
  }
  // The link completes; the laptop's messenger is not opened yet.
  void approve_laptop() {
    auto session = lib().call<fn::linking_link_start>(std::nullopt, service.http_url,
                                                      std::vector<std::string>{});
    ASSERT_TRUE(session.has_value()) << why(session);
    auto qr = lib().call<fn::LinkSession_qr_text>(*session);
    auto approved =
        lib().call<fn::Messenger_approve_link>(phone.handle, *qr, std::string("laptop"));
    ASSERT_TRUE(approved.has_value()) << why(approved);
    auto linked = lib().call<fn::LinkSession_wait>(*session);
    ASSERT_TRUE(linked.has_value()) << why(linked);
    lib().release_link_session(*session);
    laptop.account =
        ServiceDevice{linked->phone, linked->user_id, linked->device_token, linked->device_id};
  }
  void open_laptop() {
    ASSERT_NO_FATAL_FAILURE(open(laptop));
    for (const Device* d : {&phone, &laptop}) {
      const auto keys =
          service.ask("keys " + d->account.user_id + " " + std::to_string(d->account.device_id));
      ASSERT_TRUE(keys && keys->starts_with("keys ")) << keys.value_or("no answer");
    }
  }
  wire::Bytes new_key(const std::string& user) {
    const auto line = service.ask("rootkey " + user).value_or("");
    EXPECT_TRUE(line.starts_with("rootkey ")) << line;
    auto bytes = util::from_hex(line.substr(std::min<std::size_t>(8, line.size())));
    return bytes ? *bytes : wire::Bytes{};
  }
  static wire::Bytes id_of(const wire::Bytes& key) {
    return wire::Bytes(key.begin() + 1, key.begin() + 9);
  }
  // Polls `f` until it answers true, for at most the library's wait.
  template <class F>
  static bool eventually(F f) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::vector<wire::Bytes> held(const Device& d) {
    auto r = lib().call<fn::backup_e2e_backup_held_keys>(d.handle);
    EXPECT_TRUE(r) << why(r);
    return r ? *r : std::vector<wire::Bytes>{};
  }
  BackupKeyState state(const Device& d) {
    auto r = lib().call<fn::backup_e2e_backup_key_state>(d.handle);
    EXPECT_TRUE(r) << why(r);
    return r ? *r : BackupKeyState{};
  }

  ServiceProcess service{{"+15550006001", "+15550006002"}};
  Device phone, laptop;
};

TEST_F(BackupKeys, LinkedDeviceHoldsTheKeyAndSharesAreConfirmedBack) {
  const wire::Bytes first = new_key(phone.account.user_id);
  ASSERT_TRUE(lib().call<fn::backup_e2e_backup_share_key>(phone.handle, first));
  EXPECT_EQ(state(phone).key_id, id_of(first));
  EXPECT_EQ(state(phone).holder_count, 0u);

  // The link carries the key the phone works with; the laptop holds it on opening.
  ASSERT_NO_FATAL_FAILURE(link_laptop());
  EXPECT_EQ(held(laptop), std::vector<wire::Bytes>{first});

  // A key shared later reaches the laptop through the outbox; its confirmation comes back.
  const wire::Bytes second = new_key(phone.account.user_id);
  ASSERT_TRUE(lib().call<fn::backup_e2e_backup_share_key>(phone.handle, second));
  EXPECT_TRUE(eventually([&] { return held(laptop).size() == 2; }));
  EXPECT_EQ(held(laptop), (std::vector<wire::Bytes>{first, second}));
  EXPECT_TRUE(eventually([&] { return state(phone).holder_count == 1; }));
  EXPECT_TRUE(state(phone).safe);
  EXPECT_EQ(state(phone).key_id, id_of(second));
}

// A key shared between the link and the laptop's first opening finds no device of the
// account to seal to; it reaches the laptop once the phone learns of it.
TEST_F(BackupKeys, KeySharedBeforeTheLinkedDeviceFirstOpensReachesIt) {
  const wire::Bytes first = new_key(phone.account.user_id);
  ASSERT_TRUE(lib().call<fn::backup_e2e_backup_share_key>(phone.handle, first));
  ASSERT_NO_FATAL_FAILURE(approve_laptop());

  const wire::Bytes second = new_key(phone.account.user_id);
  ASSERT_TRUE(lib().call<fn::backup_e2e_backup_share_key>(phone.handle, second));
  EXPECT_EQ(state(phone).key_id, id_of(second));

  ASSERT_NO_FATAL_FAILURE(open_laptop());
  EXPECT_TRUE(eventually([&] { return held(laptop).size() == 2; }));
  EXPECT_EQ(held(laptop), (std::vector<wire::Bytes>{first, second}));
  EXPECT_TRUE(eventually([&] { return state(phone).holder_count == 1; }));
  EXPECT_TRUE(state(phone).safe);
}

TEST_F(BackupKeys, KeyIsHandedOverByQrTextToTheOtherDevice) {
  ASSERT_NO_FATAL_FAILURE(link_laptop());
  const wire::Bytes key = new_key(phone.account.user_id);
  ASSERT_EQ(service.ask("generation " + phone.account.user_id + " 1 " + util::to_hex(id_of(key))),
            "ok");
  auto give = lib().call<fn::backup_e2e_backup_handoff_give>(phone.handle, key);
  ASSERT_TRUE(give) << why(give);
  auto qr = lib().call<fn::BackupHandoff_qr_text>(*give);
  ASSERT_TRUE(qr);
  ASSERT_EQ(qr->size(), 123u);
  auto taken = std::async(std::launch::async, [&] {
    return lib().call<fn::backup_e2e_backup_handoff_take>(laptop.handle, *qr);
  });
  EXPECT_TRUE(eventually([&] {
    auto r = lib().call<fn::BackupHandoff_step>(*give, std::uint32_t{0});
    return r && *r;
  }));
  auto got = taken.get();
  ASSERT_TRUE(got) << why(got);
  ASSERT_TRUE(*got);
  EXPECT_EQ(**got, key);
  EXPECT_TRUE(lib().call<fn::BackupHandoff_cancel>(*give));
  lib().release_handoff(*give);

  auto remote = lib().call<fn::backup_e2e_backup_remote_state>(laptop.handle);
  ASSERT_TRUE(remote) << why(remote);
  EXPECT_EQ(remote->current_key_id, id_of(key));
}

TEST_F(BackupKeys, ArgumentsAreCheckedBeforeAnythingIsAsked) {
  const wire::Bytes key = new_key(phone.account.user_id);
  const wire::Bytes foreign = new_key("someone-else");
  wire::Bytes damaged = key;
  damaged[3] ^= 1;
  auto failed = [](const auto& r) { return r ? std::string("ok") : why(r); };
  EXPECT_EQ(failed(lib().call<fn::backup_e2e_backup_share_key>(phone.handle, damaged)),
            "invalid argument: bad backup key");
  EXPECT_EQ(failed(lib().call<fn::backup_e2e_backup_share_key>(phone.handle, foreign)),
            "invalid argument: backup key of another account");
  EXPECT_EQ(failed(lib().call<fn::backup_e2e_backup_rotate>(phone.handle, wire::Bytes(57, 1))),
            "invalid argument: bad backup key");

  struct Case {
    std::size_t prf, cred;
    bool accepted;
  };
  for (const Case& c : {Case{31, 8, false}, Case{32, 0, false}, Case{32, 256, false},
                        Case{32, 255, true}, Case{64, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.prf) + "/" + std::to_string(c.cred));
    auto r = lib().call<fn::backup_e2e_backup_wrap_passkey>(
        phone.handle, key, wire::Bytes(c.prf, 9), wire::Bytes(c.cred, 7));
    EXPECT_EQ(failed(r), c.accepted ? "ok" : "invalid argument: bad passkey output");
  }
  EXPECT_EQ(failed(lib().call<fn::backup_e2e_backup_unwrap_recovery>(phone.handle,
                                                                     std::string("AAAA-9999"))),
            "invalid argument: not a recovery key");
  EXPECT_EQ(failed(lib().call<fn::backup_e2e_backup_handoff_take>(
                phone.handle, std::string("orlind-handoff:AA"))),
            "invalid argument: not a handoff code");
  auto input = lib().call<fn::backup_e2e_backup_passkey_prf_input>(std::nullopt);
  ASSERT_TRUE(input);
  EXPECT_EQ(input->size(), 21u);

  // Vault flags without a key store nothing; with one they are reported.
  ASSERT_TRUE(lib().call<fn::backup_e2e_backup_set_vault_flags>(phone.handle, true, false));
  EXPECT_FALSE(state(phone).cloud);
  ASSERT_TRUE(lib().call<fn::backup_e2e_backup_share_key>(phone.handle, key));
  ASSERT_TRUE(lib().call<fn::backup_e2e_backup_set_vault_flags>(phone.handle, true, true));
  const BackupKeyState s = state(phone);
  EXPECT_TRUE(s.cloud && s.icloud);
  // Safe through the passkey wraps put above, not (yet) through the vaults.
  EXPECT_TRUE(s.passkey_wrap && s.safe);
  EXPECT_FALSE(s.recovery_wrap);
}

}  // namespace
}  // namespace orlind::ffi::e2e
