// Root key shares, their confirmations and the delete proofs, the remembered key and the key
// state, all in a real store file: which bytes are taken, how the held list and the holders
// stay bounded, what an unreadable stored value reads as, and the safety rule at its edges.
#include <gtest/gtest.h>

#include "backup_service.pb.h"
#include "messenger/features/backup/vault.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/records/backup/root_key.h"
#include "messenger/records/backup/shares.h"
#include "messenger/records/backup/state.h"
#include "own_devices.pb.h"
#include "store/store_test_support.h"
#include "util/encoding.h"

namespace orlind::messenger::backup_e2e {
namespace {

using backup::RootKey;
using store::testing::bytes;
using store::testing::open_ok;
using store::testing::TempDir;

constexpr std::string_view kMe = "u-me";
constexpr std::int64_t kNow = 1'700'000'000'000;

std::string b64(crypto::ByteView b) {
  return util::to_base64(b);
}
std::string b64(std::string_view s) {
  return util::to_base64(crypto::bytes_of(s));
}
crypto::Bytes raw(std::string_view s) {
  return crypto::Bytes(s.begin(), s.end());
}
// take_share() is fed these bytes, and their base64 is what the held list stores as vault, so the
// tests compare entries against b64(form_of(k)).
crypto::Bytes form_of(const RootKey& k) {
  return k.encode().to_bytes();
}
crypto::Bytes id_of(const RootKey& k) {
  return crypto::Bytes(k.id.begin(), k.id.end());
}

class BackupKeys : public ::testing::Test {
 protected:
  TempDir dir;
  store::Store db = open_ok(dir.file("s.db"));

  // A failed load is recorded as a test failure and then gives an empty list, so callers assert
  // the size before they index into it.
  std::vector<Held> held() {
    auto list = load_held(db);
    EXPECT_TRUE(list);
    return list ? *list : std::vector<Held>{};
  }
  // An empty result covers two outcomes: an error, which also fails the test here, and a share
  // that was refused, which does not.
  std::optional<backup::KeyId> take(const RootKey& k, std::string_view from, std::int64_t at) {
    auto r = take_share(db, kMe, form_of(k), crypto::bytes_of(from), at);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : std::nullopt;
  }
  // Reading is not free of side effects: backup::load() writes a default record with a new jitter
  // when the stored one is missing or unreadable.
  backup::Persisted state() {
    auto s = backup::load(db);
    EXPECT_TRUE(s);
    return s ? *s : backup::Persisted{};
  }
  // ASSERT_TRUE inside a helper returns from the helper only, so a failed save is reported but the
  // calling test goes on.
  void save(const backup::Persisted& s) { ASSERT_TRUE(backup::save(db, s)); }
  void remember(const RootKey& k) { ASSERT_TRUE(remember_vault(db, k)); }
  BackupKeyState key_state(std::int64_t now = kNow) {
    auto s = state_of(db, kMe, now);
    EXPECT_TRUE(s) << s.error().text();
    return s ? *s : BackupKeyState{};
  }
};

// A refusal is not an error: the call succeeds and holds no key id. Callers have to check both the
// result and the optional inside it.
TEST_F(BackupKeys, ForeignOrMalformedSharesAreNotTaken) {
  const RootKey other = RootKey::generate("u-other");
  crypto::Bytes bad_version = form_of(RootKey::generate(kMe));
  bad_version[0] = 2;
  crypto::Bytes bad_id = form_of(RootKey::generate(kMe));
  // One flipped bit is enough for a refusal, although the length and the first byte are still
  // those of a valid form.
  bad_id[3] ^= 1;
  crypto::Bytes long_form = form_of(RootKey::generate(kMe));
  long_form.push_back(0);
  for (const crypto::Bytes& b : {form_of(other), bad_version, bad_id, long_form, crypto::Bytes{}}) {
    auto r = take_share(db, kMe, b, crypto::bytes_of("dev"), 1);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  // Refused shares must leave no row at all, not even an empty list.
  auto meta = db.meta(kHeldKey);
  ASSERT_TRUE(meta);
  EXPECT_FALSE(*meta);
  auto provision = take_provision_key(db, kMe, {}, 1);
  ASSERT_TRUE(provision);
  EXPECT_FALSE(*provision);
  EXPECT_FALSE(*db.meta(kHeldKey));
}

// Three keys go into a list bounded at two, so a drops out and b, c remain. Taking b again must
// not add a third entry or push c out; it only moves b behind c.
TEST_F(BackupKeys, HeldListKeepsTheLastTwoKeysAndMovesARetakenKeyToTheEnd) {
  const RootKey a = RootKey::generate(kMe), b = RootKey::generate(kMe), c = RootKey::generate(kMe);
  EXPECT_EQ(take(a, "d1", 10), a.id);
  take(b, "d1", 11);
  take(c, "d2", 12);
  auto list = held();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].vault, b64(form_of(b)));
  EXPECT_EQ(list[1].vault, b64(form_of(c)));

  take(b, "d3", 13);  // again: one record, the later sender and time, at the end
  list = held();
  ASSERT_EQ(list.size(), 2u);
  // c keeps its own sender and time, d2 and 12; only the entry that was taken again changes.
  EXPECT_EQ(list[0], Held(b64(form_of(c)), b64("d2"), 12));
  EXPECT_EQ(list[1], Held(b64(form_of(b)), b64("d3"), 13));

  // The exact written form: compact, keys in order.
  auto raw = db.meta(kHeldKey);
  ASSERT_TRUE(raw && *raw);
  EXPECT_EQ(store::testing::text_of(**raw), R"([{"vault":")" + b64(form_of(c)) + R"(","from":")" +
                                                b64("d2") + R"(","at_ms":12},{"vault":")" +
                                                b64(form_of(b)) + R"(","from":")" + b64("d3") +
                                                R"(","at_ms":13}])");

  // held_keys() turns stored entries back into keys and leaves out those of another account, so
  // the same two entries give two keys for kMe and none for u-other.
  auto keys = held_keys(list, kMe);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].id, b.id);
  EXPECT_TRUE(held_keys(list, "u-other").empty());

  // A key from provisioning joins the same held list, but with an empty sender. The key a was
  // dropped earlier, so it comes back as a new last entry.
  auto linked = take_provision_key(db, kMe, form_of(a), 20);
  ASSERT_TRUE(linked && *linked);
  EXPECT_EQ(held().back(), Held(b64(form_of(a)), "", 20));
}

// A stored list that does not read is treated as empty; the next share overwrites it.
TEST_F(BackupKeys, UnreadableHeldListsReadAsEmpty) {
  const RootKey k = RootKey::generate(kMe);
  const std::string v = b64(form_of(RootKey::generate(kMe)));
  const std::vector<std::string> cases = {
      R"([{"vault":")" + v + R"(","from":""}])",                      // no at_ms
      R"([{"vault":")" + v + R"(","from":"","at_ms":1,"at_ms":2}])",  // key twice
      R"({"vault":")" + v + R"("})",                                  // not a list
      "[",
      "null",
      std::string(3, '\0'),
  };
  // The share taken at the end of each pass leaves a readable list behind, so every pass first
  // puts its own bad value over it.
  for (const auto& value : cases) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(db.set_meta(kHeldKey, bytes(value)));
    EXPECT_TRUE(held().empty());
    take(k, "d", 5);
    auto list = held();
    // Exactly one entry shows that nothing was salvaged from the bad value, even where it
    // contained a well-formed vault.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].vault, b64(form_of(k)));
  }
  // Positional records and unknown keys are read; records that no longer decode are dropped
  // when the next share is taken.
  ASSERT_TRUE(db.set_meta(kHeldKey, bytes(R"([[")" + v +
                                          R"(","x",3],{"vault":"AAAA","from":"",)"
                                          R"("at_ms":4,"extra":[1]}])")));
  // Loading checks the shape of the records and not the keys in them: AAAA is valid base64 but no
  // key, so load_held() returns two entries and held_keys() only one.
  auto list = held();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], Held(v, "x", 3));
  EXPECT_EQ(held_keys(list, kMe).size(), 1u);
  take(k, "d", 6);
  list = held();
  ASSERT_EQ(list.size(), 2u);
  // The dead record has to go before the bound of two applies. Counted in, v, AAAA and k would be
  // cut to AAAA and k, and the good key v would be lost.
  EXPECT_EQ(list[0].vault, v);
}

TEST_F(BackupKeys, AcknowledgementsAreDistinctBoundedAndNeedAnEightByteId) {
  const RootKey k = RootKey::generate(kMe);
  ASSERT_TRUE(note_held(db, id_of(k), crypto::bytes_of("dev0")));
  const std::string before = store::testing::text_of(**db.meta(backup::kStateKey));
  ASSERT_TRUE(note_held(db, id_of(k), crypto::bytes_of("dev0")));  // already there: no write
  EXPECT_EQ(store::testing::text_of(**db.meta(backup::kStateKey)), before);
  // Ids of seven and nine bytes are ignored without an error, so the call succeeds and the list
  // still has the one entry from dev0.
  ASSERT_TRUE(note_held(db, crypto::Bytes(7, 1), crypto::bytes_of("dev9")));
  ASSERT_TRUE(note_held(db, crypto::Bytes(9, 1), crypto::bytes_of("dev9")));
  EXPECT_EQ(state().holders.acks.size(), 1u);

  // With dev0 already there this makes 17 acknowledgements for a bound of 16. The oldest falls
  // off, which leaves dev1 to dev16 in order.
  for (int i = 1; i <= 16; ++i)
    ASSERT_TRUE(note_held(db, id_of(k), crypto::bytes_of("dev" + std::to_string(i))));
  auto acks = state().holders.acks;
  ASSERT_EQ(acks.size(), 16u);
  EXPECT_EQ(acks.front(), Ack(b64(id_of(k)), b64("dev1")));
  EXPECT_EQ(acks.back(), Ack(b64(id_of(k)), b64("dev16")));
}

// Unlike the held list, a full list of pending proofs refuses the newcomer and keeps what it has.
// The proof of keys[3] is therefore not stored, and the repeated keys[1] changes nothing.
TEST_F(BackupKeys, PendingProofsKeepTheEarliestThreeAndProofsSkipOtherLengths) {
  backup::Persisted s;
  std::vector<RootKey> keys;
  for (int i = 0; i < 4; ++i) keys.push_back(RootKey::generate(kMe));
  for (int i = 0; i < 3; ++i) add_proof(s, keys[i]);
  add_proof(s, keys[1]);
  add_proof(s, keys[3]);
  ASSERT_EQ(s.pending_proofs.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.pending_proofs[i], b64(keys[i].delete_proof().view()));

  const crypto::Bytes p32(32, 7);
  // Entries that are empty, not base64 or not 32 bytes long are skipped one by one and do not
  // spoil the rest, so only p32 comes back.
  auto got = proofs({"", b64(crypto::Bytes(16, 1)), "not base64!", b64(p32)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].to_bytes(), p32);
}

TEST_F(BackupKeys, RememberedKeyOfThisAccountOnly) {
  EXPECT_FALSE(*remembered(db, kMe));
  const RootKey mine = RootKey::generate(kMe);
  remember(mine);
  auto got = remembered(db, kMe);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->id, mine.id);
  // The stored key is still there, but it reads as absent for any account other than its own.
  EXPECT_FALSE(*remembered(db, "u-other"));
  ASSERT_TRUE(db.set_meta(kVaultKey, bytes("short")));
  EXPECT_FALSE(*remembered(db, kMe));
  EXPECT_TRUE(*db.meta(kVaultKey));  // left as it is
}

TEST_F(BackupKeys, KeyStateWithoutAKeyStillReportsTheRemoteFacts) {
  auto s = state();
  // The state stores ids as base64 text while BackupKeyState carries the raw bytes, so the checks
  // below compare with the undecorated eight characters.
  s.remote = {.current_key_id = b64("cccccccc"),
              .orphan_key_id = b64("oooooooo"),
              .orphan_until_ms = 77,
              .checked_ms = 1};
  s.escrow_deleted = true;
  s.holders.passkey = {b64("xxxxxxxx")};
  save(s);
  // The first pass has no remembered key and the second has one of another account. Both must give
  // the same answer, or a foreign key would be reported as this account's.
  for (bool foreign : {false, true}) {
    SCOPED_TRACE(foreign);
    if (foreign) remember(RootKey::generate("u-other"));
    auto ks = key_state();
    EXPECT_TRUE(ks.key_id.empty());
    EXPECT_EQ(ks.holders, 0u);
    EXPECT_FALSE(ks.cloud || ks.icloud || ks.passkey || ks.recovery || ks.safe || ks.uploaded);
    EXPECT_TRUE(ks.escrow_deleted);
    EXPECT_EQ(ks.orphan_key_id, raw("oooooooo"));
    EXPECT_EQ(ks.current_key_id, raw("cccccccc"));
    EXPECT_EQ(ks.orphan_until_ms, 77);
  }
  s = state();
  // An id that is not base64 reads as no id; it does not make the whole key state fail.
  s.remote.current_key_id = "%%%";
  save(s);
  EXPECT_TRUE(key_state().current_key_id.empty());
}

TEST_F(BackupKeys, HoldersCountDistinctDevicesThatAreNotRevoked) {
  const RootKey k = RootKey::generate(kMe);
  remember(k);
  // Four notes name three devices, because dev-a is noted twice.
  for (const char* d : {"dev-a", "dev-a", "dev-b", "dev-r"})
    ASSERT_TRUE(note_held(db, id_of(k), crypto::bytes_of(d)));
  ASSERT_TRUE(note_held(db, crypto::Bytes(8, 9), crypto::bytes_of("dev-c")));  // another key
  auto s = state();
  // Put into the record directly, since note_held() encodes the device itself and could not store
  // such a value.
  s.holders.acks.emplace_back(b64(id_of(k)), "***");  // does not decode
  save(s);
  EXPECT_EQ(key_state().holders, 3u);  // no own-device list: every device counts
  EXPECT_TRUE(key_state().safe);

  // The list names revoked devices only. dev-a and dev-b appear nowhere in it and still count, so
  // just dev-r is taken off and 3 becomes 2.
  v1::OwnDevices list;
  list.add_revoked("dev-r");
  ASSERT_TRUE(own_devices::save(db, list));
  EXPECT_EQ(key_state().holders, 2u);
  list.add_revoked("dev-a");
  list.add_revoked("dev-b");
  ASSERT_TRUE(own_devices::save(db, list));
  EXPECT_EQ(key_state().holders, 0u);
  EXPECT_FALSE(key_state().safe);
}

TEST_F(BackupKeys, WrapsUploadAndVaultsMakeTheKeySafe) {
  const RootKey k = RootKey::generate(kMe);
  remember(k);
  const std::string kid = b64(id_of(k));
  // A key that exists only on this device is not safe. The steps below add one fact at a time: an
  // upload alone does not help, nor does a recovery wrap of another key.
  EXPECT_FALSE(key_state().safe);
  auto s = state();
  s.uploaded_key_id = kid;
  s.holders.recovery = {b64("zzzzzzzz")};
  save(s);
  EXPECT_TRUE(key_state().uploaded);
  EXPECT_FALSE(key_state().safe);
  s.holders.recovery.push_back(kid);
  save(s);
  EXPECT_TRUE(key_state().recovery && key_state().safe);
  // Recovery is cleared first so that the passkey wrap has to make the key safe by itself.
  s.holders.recovery.clear();
  s.holders.passkey = {kid};
  save(s);
  EXPECT_TRUE(key_state().passkey && key_state().safe);
  s.holders.passkey.clear();

  // A vault fact counts once the key has been in a vault for seven days; the last fact of
  // the key counts, even if an earlier one says more.
  struct Case {
    std::int64_t since;
    bool safe;
  };
  // The seven days are inclusive: a start exactly kVaultedAfterMs ago is safe and one millisecond
  // less is not. A start in the future does not count, and 0 means no start, not a very old one.
  for (const Case& c : {Case{kNow - kVaultedAfterMs, true}, Case{kNow - kVaultedAfterMs + 1, false},
                        Case{kNow + 5, false}, Case{0, false}}) {
    SCOPED_TRACE(c.since);
    // The first two facts are old enough to make the key safe if they were used by mistake: one is
    // an earlier fact of the same key, the other belongs to another key. Only the third may
    // decide.
    s.holders.vaults = {VaultFact{.key_id = kid, .cloud = true, .cloud_since_ms = 1},
                        VaultFact{.key_id = b64("yyyyyyyy"), .cloud = true, .cloud_since_ms = 1},
                        VaultFact{.key_id = kid, .icloud = true, .cloud_since_ms = c.since}};
    save(s);
    auto ks = key_state();
    EXPECT_EQ(ks.safe, c.safe);
    EXPECT_FALSE(ks.cloud);
    EXPECT_TRUE(ks.icloud);
  }
}

TEST_F(BackupKeys, VaultFlagsKeepTheirStartAndTheLastThreeFacts) {
  ASSERT_TRUE(set_vault_flags(db, kMe, true, false, kNow));  // no key: nothing stored
  EXPECT_TRUE(state().holders.vaults.empty());

  const RootKey k = RootKey::generate(kMe);
  remember(k);
  const std::string kid = b64(id_of(k));
  auto s = state();
  s.holders.vaults = {VaultFact{.key_id = "a"}, VaultFact{.key_id = "b"}, VaultFact{.key_id = "c"}};
  save(s);
  // The list is full with a, b and c, so the new fact pushes out a, the oldest, and lands at the
  // end.
  ASSERT_TRUE(set_vault_flags(db, kMe, true, false, kNow));
  auto facts = state().holders.vaults;
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0].key_id, "b");
  EXPECT_EQ(facts[2],
            (VaultFact{.key_id = kid, .cloud = true, .cloud_since_ms = kNow, .last_ms = kNow}));

  // Moving from one vault to the other keeps the start, so the seven days do not begin again; only
  // last_ms moves on.
  ASSERT_TRUE(set_vault_flags(db, kMe, false, true, kNow + 10));  // still in a vault
  EXPECT_EQ(state().holders.vaults.back().cloud_since_ms, kNow);
  EXPECT_EQ(state().holders.vaults.back().last_ms, kNow + 10);
  // When the clock has gone back, a start of kNow would lie in the future, so it is pulled down to
  // the present time.
  ASSERT_TRUE(set_vault_flags(db, kMe, true, false, kNow - 10));  // a start later than now
  EXPECT_EQ(state().holders.vaults.back().cloud_since_ms, kNow - 10);
  // Leaving both vaults resets the start to 0 in the key's single fact, so no amount of time makes
  // the key safe afterwards.
  ASSERT_TRUE(set_vault_flags(db, kMe, false, false, kNow + 20));
  facts = state().holders.vaults;
  EXPECT_EQ(std::count_if(facts.begin(), facts.end(), [&](auto& f) { return f.key_id == kid; }), 1);
  EXPECT_EQ(facts.back().cloud_since_ms, 0);
  EXPECT_FALSE(key_state(kNow + 30 * kVaultedAfterMs).safe);
}

TEST_F(BackupKeys, RemoteFactsNameTheFirstCurrentAndTheFirstOrphan) {
  google::protobuf::RepeatedPtrField<v1::BackupGeneration> gens;
  // As the expected values show, kind 1 is taken as current and kind 3 as orphan.
  auto add = [&](int kind, std::string id, std::int64_t until) {
    auto* g = gens.Add();
    g->set_kind(kind);
    g->set_key_id(std::move(id));
    g->set_orphan_until_ms(until);
  };
  add(1, "", 0);  // no key id: skipped
  add(1, "AAAAAAAA", 0);
  add(3, "BBBBBBBB", 99);
  add(1, "CCCCCCCC", 0);
  add(3, "DDDDDDDD", 5);
  ASSERT_TRUE(note_remote(db, gens, 42));
  // The orphan's id and deadline come from the same generation: BBBBBBBB goes with 99, not with
  // the 5 of the later DDDDDDDD.
  EXPECT_EQ(state().remote, (Remote{.current_key_id = b64("AAAAAAAA"),
                                    .orphan_key_id = b64("BBBBBBBB"),
                                    .orphan_until_ms = 99,
                                    .checked_ms = 42}));
  // The remote facts are replaced as a whole, so an empty answer clears the old ids and leaves
  // only the time of the check.
  ASSERT_TRUE(note_remote(db, {}, 43));
  EXPECT_EQ(state().remote, (Remote{.checked_ms = 43}));
}

}  // namespace
}  // namespace orlind::messenger::backup_e2e
