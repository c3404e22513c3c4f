// The signed own-device list: names, shape and signature checks, the merge of received
// lists, provisioning, the binding questions, and changes signed by this device.
#include "messenger/pipelines/devices/own_devices.h"

#include <gtest/gtest.h>

#include "content.pb.h"
#include "crypto/ed25519.h"
#include "messenger/pipelines/devices/own_changes.h"
#include "proto/codec.h"
#include "store/store_test_support.h"
#include "store/tables.h"

namespace orlind::messenger::own_devices {
namespace {

constexpr std::string_view kAccount = "@me";

// A device of the account with its own signing key.
struct Device {
  std::uint32_t id;
  crypto::Ed25519KeyPair pair = crypto::Ed25519KeyPair::generate();
  Key key() const { return Key(pair.public_key().begin(), pair.public_key().end()); }
  v1::OwnDevice entry(std::string name = "") const {
    v1::OwnDevice d;
    d.set_device_id(id);
    d.set_ed25519(key());
    d.set_name(std::move(name));
    return d;
  }
  Signer signer() const {
    return Signer{std::string(kAccount), id, key(),
                  [this](crypto::ByteView m) { return pair.sign(m); }};
  }
  void sign(v1::OwnDevices& list) const {
    list.set_signer_device_id(id);
    list.set_signer_ed25519(key());
    list.clear_signature();
    const auto s = pair.sign(crypto::bytes_of(signing_bytes(kAccount, list)));
    list.set_signature(std::string(s.begin(), s.end()));
  }
};

v1::OwnDevices list_of(const Device& signer, std::vector<const Device*> devices,
                       std::uint64_t serial, std::vector<Key> revoked = {}) {
  v1::OwnDevices l;
  l.set_format(1);
  set_serial(l, serial);
  for (const auto* d : devices) *l.add_devices() = d->entry("d" + std::to_string(d->id));
  for (auto& k : revoked) l.add_revoked(k);
  l.set_at_ms(1000 + static_cast<std::int64_t>(serial));
  signer.sign(l);
  return l;
}

std::span<const std::uint8_t> key_span(const Key& k) { return crypto::bytes_of(k); }

class OwnDevicesStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open(dir.file("db"), store::testing::root_key(3));
    ASSERT_TRUE(s);
    db.emplace(std::move(*s));
  }
  std::optional<v1::OwnDevices> stored() { return *load(*db); }
  std::vector<Key> stored_keys() { return keys_of(stored()->devices()); }

  store::testing::TempDir dir;
  std::optional<store::Store> db;
  Device me{1}, two{2}, three{3};
};

TEST(CleanName, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(45, 'a'), std::string(40, 'a')},
      {std::string(39, 'a') + "\xC3\xA9", std::string(39, 'a')},  // the two-byte letter does not fit
      {"  abcde  ", "abcde"},
      {"\xE2\x80\x8B\xE2\x80\x8F\xEF\xBB\xBF", ""},  // zero-width characters only
      {"a\tb\x7F" "c\xC2\x85" "d\xE2\x80\xAE" "e\xE2\x81\xA6", "abcde"},
      {std::string(38, ' ') + "xyz", "xy"},  // leading spaces count before the cut
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"bad \xFF byte", "bad  byte"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_name(in), out) << in;
}

TEST(WellFormed, ShapeAndSignature) {
  Device me{1}, two{2};
  const v1::OwnDevices good = list_of(me, {&me, &two}, 5, {Key(32, 'r')});
  EXPECT_TRUE(well_formed(kAccount, good));
  EXPECT_FALSE(well_formed("@other", good));

  using Edit = std::function<void(v1::OwnDevices&)>;
  const std::vector<std::pair<const char*, Edit>> bad = {
      {"format 2", [](auto& l) { l.set_format(2); }},
      {"33 devices", [](auto& l) {
         for (int i = 0; i < 31; ++i) {
           auto* d = l.add_devices();
           d->set_ed25519(Key(32, static_cast<char>(i)));
         }
       }},
      {"257 revoked", [](auto& l) {
         for (int i = 0; i < 256; ++i) l.add_revoked(Key(31, static_cast<char>(i)));
       }},
      {"a 31-byte device key", [](auto& l) { l.mutable_devices(1)->set_ed25519(Key(31, 'k')); }},
      {"a 41-byte name", [](auto& l) { l.mutable_devices(1)->set_name(std::string(41, 'n')); }},
      {"a device key also revoked", [](auto& l) { l.add_revoked(l.devices(1).ed25519()); }},
      {"two devices with one key", [](auto& l) { *l.add_devices() = l.devices(1); }},
      {"signer not among the devices", [](auto& l) { l.mutable_devices()->DeleteSubrange(0, 1); }},
      {"no devices", [](auto& l) { l.clear_devices(); }},
      {"a short signer key", [](auto& l) { l.set_signer_ed25519(Key(31, 's')); }},
      {"a name changed", [](auto& l) { l.mutable_devices(1)->set_name("x"); }},
      {"two devices swapped", [](auto& l) { l.mutable_devices()->SwapElements(0, 1); }},
      {"the serial changed", [](auto& l) { set_serial(l, 6); }},
      {"a short signature", [](auto& l) { l.set_signature(l.signature().substr(1)); }},
  };
  for (const auto& [name, edit] : bad) {
    v1::OwnDevices l = good;
    edit(l);
    EXPECT_FALSE(well_formed(kAccount, l)) << name;
  }
}

TEST(SigningBytes, LayoutOfTheFields) {
  v1::OwnDevices l;
  l.set_format(1);
  set_serial(l, 0x0102030405060708ull);
  auto* d = l.add_devices();
  d->set_device_id(9);
  d->set_ed25519("K");
  d->set_name("n");
  l.add_revoked("R");
  l.set_signer_device_id(7);
  l.set_signer_ed25519("S");
  l.set_at_ms(-1);
  const std::string want = std::string("orlind/own-devices/v1") +
                           std::string("\0\0\0\4\0\0\0\1", 8) +
                           std::string("\0\0\0\x08\x01\x02\x03\x04\x05\x06\x07\x08", 12) +
                           std::string("\0\0\0\3@me", 7) + std::string("\0\0\0\4\0\0\0\1", 8) +
                           std::string("\0\0\0\4\0\0\0\x09\0\0\0\1K\0\0\0\1n", 18) +
                           std::string("\0\0\0\4\0\0\0\1\0\0\0\1R", 13) +
                           std::string("\0\0\0\4\0\0\0\7\0\0\0\1S", 13) +
                           std::string("\0\0\0\x08", 4) + std::string(8, '\xFF');
  EXPECT_EQ(signing_bytes(kAccount, l), want);
}

TEST_F(OwnDevicesStore, AcceptTable) {
  // Another device's list is refused while this device trusts no list.
  const v1::OwnDevices by_two = list_of(two, {&me, &two}, 1);
  EXPECT_EQ(*accept(*db, kAccount, key_span(me.key()), by_two), AcceptOutcome::Rejected);
  EXPECT_FALSE(stored());
  // The same list signed by this device is adopted.
  EXPECT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(me, {&me, &two}, 1)),
            AcceptOutcome::Adopted);
  EXPECT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(me, {&me, &two}, 1)),
            AcceptOutcome::Unchanged);
  // Now a trusted signer: the same sets with a higher serial are adopted as they come.
  EXPECT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(two, {&two, &me}, 2)),
            AcceptOutcome::Adopted);
  EXPECT_EQ(stored()->signer_device_id(), 2u);
  // A newer list that lacks a device without revoking it: the stored devices stay, unsigned,
  // under the received serial.
  EXPECT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(two, {&two}, 3)),
            AcceptOutcome::Resign);
  EXPECT_EQ(serial_of(*stored()), 3u);
  EXPECT_TRUE(stored()->signature().empty());
  EXPECT_EQ(stored_keys(), keys_of(list_of(me, {&me, &two}, 1).devices()));
  // An older list that adds a device: stored order first, the new one appended, serial kept.
  ASSERT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(me, {&me, &two}, 4)),
            AcceptOutcome::Adopted);
  EXPECT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(two, {&three, &two}, 2)),
            AcceptOutcome::Resign);
  ASSERT_EQ(stored()->devices_size(), 3);
  EXPECT_EQ(stored()->devices(0).ed25519(), me.key());
  EXPECT_EQ(stored()->devices(2).ed25519(), three.key());
  EXPECT_EQ(serial_of(*stored()), 4u);
  EXPECT_EQ(stored()->signer_device_id(), 1u);  // the stored list's signer
  // Serial jumps: +1024 goes on, +1025 is refused.
  ASSERT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(me, {&me, &two, &three}, 10)),
            AcceptOutcome::Adopted);
  EXPECT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(two, {&me, &two, &three}, 1035)),
            AcceptOutcome::Rejected);
  EXPECT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(two, {&me, &two, &three}, 1034)),
            AcceptOutcome::Adopted);
  // A list revoking this device, and a list by a revoked signer.
  EXPECT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(two, {&two}, 1035, {me.key()})),
            AcceptOutcome::SelfRevoked);
  ASSERT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(me, {&me, &two}, 1040, {three.key()})),
            AcceptOutcome::Adopted);
  EXPECT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(three, {&three, &me}, 1041)),
            AcceptOutcome::Rejected);
  // Tampered lists never get past the shape and signature check.
  v1::OwnDevices forged = list_of(two, {&two, &me}, 1041);
  forged.mutable_devices(0)->set_name("x");
  EXPECT_EQ(*accept(*db, kAccount, key_span(me.key()), forged), AcceptOutcome::Rejected);
  EXPECT_EQ(serial_of(*stored()), 1040u);
}

TEST_F(OwnDevicesStore, AMergeKeepsTheGreatest256RevokedKeys) {
  std::vector<Key> mine, theirs;
  for (int i = 0; i < 150; ++i) mine.push_back(Key(31, 'a') + static_cast<char>(i));
  for (int i = 0; i < 150; ++i) theirs.push_back(Key(31, 'b') + static_cast<char>(i));
  ASSERT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(me, {&me, &two}, 1, mine)),
            AcceptOutcome::Adopted);
  EXPECT_EQ(*accept(*db, kAccount, key_span(me.key()), list_of(two, {&me, &two}, 2, theirs)),
            AcceptOutcome::Resign);
  auto l = stored();
  ASSERT_EQ(l->revoked_size(), 256);
  std::vector<Key> all = mine;
  all.insert(all.end(), theirs.begin(), theirs.end());
  all = sorted(all);
  EXPECT_EQ(l->revoked(0), all[300 - 256]);
  EXPECT_EQ(l->revoked(255), all.back());
}

TEST_F(OwnDevicesStore, ProvisionBindingAndStoredGarbage) {
  const v1::OwnDevices provision = list_of(two, {&two, &me}, 5);
  EXPECT_FALSE(*accept_from_provision(*db, kAccount, key_span(three.key()), provision));
  EXPECT_FALSE(stored());
  EXPECT_TRUE(*accept_from_provision(*db, kAccount, key_span(me.key()), provision));
  EXPECT_FALSE(*accept_from_provision(*db, kAccount, key_span(me.key()), provision));

  EXPECT_TRUE(*is_bound(*db, key_span(me.key()), key_span(two.key())));
  EXPECT_FALSE(*is_bound(*db, key_span(me.key()), key_span(three.key())));
  EXPECT_FALSE(*is_bound(*db, key_span(me.key()), {}));
  auto keys = *bound_keys(*db, key_span(me.key()));
  EXPECT_EQ(keys, (std::vector<Key>{me.key(), two.key()}));  // own key first, once

  // A stored value that does not decode counts as no list.
  const std::uint8_t junk[] = {0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(db->set_meta("own_devices", junk));
  EXPECT_FALSE(stored());
  EXPECT_TRUE(*is_bound(*db, key_span(me.key()), key_span(me.key())));
  EXPECT_EQ(*bound_keys(*db, key_span(me.key())), std::vector<Key>{me.key()});
}

// ---- changes signed by this device ----

std::size_t outbox_rows(store::Store& db) {
  auto stmt = db.connection().prepare("SELECT COUNT(*) FROM outbox");
  EXPECT_TRUE(stmt && *stmt->step());
  return static_cast<std::size_t>(*stmt->int64(0));
}

TEST_F(OwnDevicesStore, ChangesAddReplaceAndRevoke) {
  Change add_two;
  add_two.add = two.entry("  Laptop\u200b ");
  auto first = change(*db, me.signer(), add_two, 500);
  ASSERT_TRUE(first);
  EXPECT_EQ(serial_of(*first), 1u);
  ASSERT_EQ(first->devices_size(), 2);
  EXPECT_EQ(first->devices(0).ed25519(), me.key());
  EXPECT_EQ(first->devices(1).name(), "Laptop");
  EXPECT_EQ(first->at_ms(), 500);
  EXPECT_TRUE(well_formed(kAccount, *first));
  EXPECT_EQ(stored()->SerializeAsString(), first->SerializeAsString());
  EXPECT_EQ(outbox_rows(*db), 1u);
  // The queued message carries the list in the account's own chat.
  auto entry = store::outbox(*db).query(store::OutboxWalk::next_any, 0);
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->item.peer_user_id, kAccount);
  auto content = proto::decode<v1::Content>(std::span<const std::uint8_t>((*entry)->item.content));
  ASSERT_TRUE(content);
  EXPECT_EQ(content->own_devices().SerializeAsString(), first->SerializeAsString());

  // The same key again: the entry is replaced and moves to the end.
  Change three_in;
  three_in.add = three.entry();
  ASSERT_TRUE(change(*db, me.signer(), three_in, 600));
  Change two_again;
  two_again.add = two.entry("Desk");
  two_again.add->set_device_id(12);
  auto moved = change(*db, me.signer(), two_again, 700);
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->devices_size(), 3);
  EXPECT_EQ(moved->devices(2).device_id(), 12u);
  EXPECT_EQ(moved->devices(2).name(), "Desk");

  // Removing a key that is not listed still revokes it; removing the own key does nothing.
  Change gone;
  gone.remove = Key(32, 'z');
  auto revoked = change(*db, me.signer(), gone, 800);
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->revoked_size(), 1);
  EXPECT_EQ(serial_of(*revoked), 4u);
  Change self;
  self.remove = me.key();
  auto kept = change(*db, me.signer(), self, 900);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->devices(0).ed25519(), me.key());
  EXPECT_EQ(kept->revoked_size(), 1);
  // A revoked key is never added again, but the list is re-signed.
  Change back;
  back.add = v1::OwnDevice();
  back.add->set_ed25519(Key(32, 'z'));
  auto resigned = change(*db, me.signer(), back, 950);
  ASSERT_TRUE(resigned);
  EXPECT_EQ(resigned->devices_size(), 3);
  EXPECT_EQ(serial_of(*resigned), 6u);

  // A dry change signs the next serial and stores nothing; the next real one reuses it.
  Change dry;
  dry.dry = true;
  auto dry_list = change(*db, me.signer(), dry, 1000);
  ASSERT_TRUE(dry_list);
  EXPECT_EQ(serial_of(*dry_list), 7u);
  EXPECT_EQ(serial_of(*stored()), 6u);
  const auto rows = outbox_rows(*db);
  auto next = change(*db, me.signer(), Change{}, 1001);
  ASSERT_TRUE(next);
  EXPECT_EQ(serial_of(*next), 7u);
  EXPECT_EQ(outbox_rows(*db), rows + 1);
}

TEST_F(OwnDevicesStore, LimitsRollTheChangeBack) {
  std::vector<Device> many;
  for (std::uint32_t i = 2; i <= 32; ++i) many.push_back(Device{i});
  for (const auto& d : many) {
    Change c;
    c.add = d.entry();
    ASSERT_TRUE(change(*db, me.signer(), c, 1));
  }
  ASSERT_EQ(stored()->devices_size(), 32);
  const auto rows = outbox_rows(*db);
  const std::string before = stored()->SerializeAsString();
  Change extra;
  extra.add = three.entry();
  extra.add->set_ed25519(Key(32, 'q'));
  auto refused = change(*db, me.signer(), extra, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "stored value failed to decrypt or decode: too many own devices");
  EXPECT_EQ(stored()->SerializeAsString(), before);
  EXPECT_EQ(outbox_rows(*db), rows);

  // With 256 revoked keys, one more pushes out the oldest.
  v1::OwnDevices l = *stored();
  l.clear_revoked();
  for (int i = 0; i < 256; ++i) l.add_revoked(Key(31, 'r') + static_cast<char>(i));
  ASSERT_TRUE(save(*db, l));
  Change last;
  last.remove = Key(32, 'x');
  auto pushed = change(*db, me.signer(), last, 3);
  ASSERT_TRUE(pushed);
  ASSERT_EQ(pushed->revoked_size(), 256);
  EXPECT_EQ(pushed->revoked(0), Key(31, 'r') + static_cast<char>(1));
  EXPECT_EQ(pushed->revoked(255), Key(32, 'x'));

  // The largest serial cannot move on.
  l = *stored();
  set_serial(l, std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(save(*db, l));
  auto at_end = change(*db, me.signer(), Change{}, 4);
  ASSERT_FALSE(at_end);
  EXPECT_EQ(at_end.error().detail, "own devices serial");
}

TEST_F(OwnDevicesStore, Decisions) {
  // Binding a device the service lists.
  EXPECT_FALSE(*accept_device(*db, me.signer(), 2, std::nullopt, false, 1));  // no 32-byte key
  EXPECT_FALSE(*accept_device(*db, me.signer(), 2, two.key(), true, 1));      // flagged
  EXPECT_TRUE(*accept_device(*db, me.signer(), 2, two.key(), false, 1));
  EXPECT_FALSE(*accept_device(*db, me.signer(), 2, two.key(), false, 1));  // already listed
  // Dropping a device the service no longer lists, by the list's entry for its id.
  EXPECT_FALSE(*drop_device(*db, me.signer(), 0, std::nullopt, 2));
  EXPECT_FALSE(*drop_device(*db, me.signer(), 9, std::nullopt, 2));
  EXPECT_TRUE(*drop_device(*db, me.signer(), 2, std::nullopt, 2));
  EXPECT_EQ(stored()->devices_size(), 1);
  ASSERT_EQ(stored()->revoked_size(), 1);
  EXPECT_EQ(stored()->revoked(0), two.key());
  // A revoked device accepted again: true, but it stays revoked.
  EXPECT_TRUE(*accept_device(*db, me.signer(), 2, two.key(), false, 3));
  EXPECT_EQ(stored()->devices_size(), 1);
  EXPECT_EQ(serial_of(*stored()), 3u);

  // The keys that get copies.
  EXPECT_FALSE(*send_keys(*db, false, false, key_span(me.key())));
  EXPECT_FALSE(*send_keys(*db, true, true, key_span(me.key())));
  EXPECT_EQ(**send_keys(*db, true, false, key_span(me.key())), std::vector<Key>{me.key()});
}

}  // namespace
}  // namespace orlind::messenger::own_devices
