// Trust records: the stored form, the state rule, the check after a device change and the
// sending gate's decision.
#include <gtest/gtest.h>

#include "devices/test_keys.h"
#include "messenger/pipelines/devices/fingerprint.h"
#include "messenger/pipelines/devices/trust.h"
#include "messenger/pipelines/devices/user_cache.h"
#include "store/store.h"
#include "store/store_test_support.h"

namespace orlind::messenger::devices {
namespace {

using test_keys::pair_of;

// Builds a record that is not marked broken, under the default scheme. The time 77 lets tests see
// that later steps leave the verification time alone.
StoredTrust pinned(std::vector<KeyPair> pairs) {
  StoredTrust t;
  for (const auto& p : pairs) t.peer_devices.push_back({p});
  t.verified_at_ms = 77;
  return t;
}

TEST(StoredTrust, JsonRoundTripDefaultsAndPositionalForm) {
  StoredTrust t = pinned({pair_of(1, 2)});
  const std::string text = trust_json(t);
  // The first 40 characters end inside the name peer_devices, so this fixes the order of the
  // leading members without spelling out the key bytes.
  EXPECT_EQ(text.substr(0, 40), R"({"v":2,"scheme":"devset-v2","peer_device)");
  EXPECT_NE(text.find(R"(,"verified_at_ms":77,"broken":false,"broken_at_ms":0})"), std::string::npos);
  // The result has two layers: an error means the text is malformed, while an empty optional means
  // it reads well but belongs to another scheme.
  auto back = parse_trust(text);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->peer_devices, t.peer_devices);

  // Missing members take their defaults, and the unknown member is skipped.
  auto only_scheme = parse_trust(R"({"scheme":"devset-v2","other":[1]})");
  ASSERT_TRUE(only_scheme && *only_scheme);
  EXPECT_EQ((*only_scheme)->v, 2u);
  EXPECT_TRUE((*only_scheme)->peer_devices.empty());
  EXPECT_FALSE((*only_scheme)->broken);
  // Pins nothing: broken as soon as the peer has a key pair.
  EXPECT_EQ(trust_state(*only_scheme, std::vector{pair_of(1, 2)}), VerifiedState::broken);

  // An array gives the members by position: v, scheme, peer_devices, verified_at_ms, broken. The
  // last one, broken_at_ms, may be left out.
  auto positional = parse_trust(R"([2,"devset-v2",[],5,true])");
  ASSERT_TRUE(positional && *positional);
  EXPECT_TRUE((*positional)->broken);
  EXPECT_EQ((*positional)->verified_at_ms, 5);

  auto other_scheme = parse_trust(R"({"scheme":"devset-v1"})");
  ASSERT_TRUE(other_scheme);
  EXPECT_FALSE(*other_scheme);
}

TEST(StoredTrust, MalformedRecordsAreRefused) {
  // A repeated member, a number in place of a bool, an empty pair, a negative version and cut-off
  // or empty text all fail as a whole; no partly read record comes back.
  for (const char* text : {
           R"({"v":2,"v":2})",
           R"({"broken":1})",
           R"({"peer_devices":[[[1,2],[3]]]})",  // keys of the wrong length
           R"({"peer_devices":[[]]})",
           R"([2,"devset-v2",[],0,false,0,1])",  // more values than members
           R"({"v":-1})",
           "{",
           "",
       }) {
    EXPECT_FALSE(parse_trust(text)) << text;
  }
}

// The order of the rules shows in the rows: the scheme is looked at first, then the broken mark,
// then the keys. Only a current key without a pin breaks trust; a pin whose device is gone does
// not.
TEST(TrustState, Table) {
  const KeyPair a = pair_of(1, 1);
  const KeyPair b = pair_of(2, 2);
  StoredTrust broken = pinned({a});
  // Its only key is still pinned, so the mark alone must give broken.
  broken.broken = true;
  StoredTrust other = pinned({a});
  // Paired below with a key it does not pin, which would read as broken if the scheme were not
  // checked first.
  other.scheme = "x";
  struct Case {
    const char* name;
    std::optional<StoredTrust> record;
    std::vector<KeyPair> current;
    VerifiedState state;
  };
  const std::vector<Case> cases = {
      {"no record", std::nullopt, {a}, VerifiedState::unverified},
      {"another scheme", other, {b}, VerifiedState::unverified},
      {"marked broken", broken, {a}, VerifiedState::broken},
      {"no current keys", pinned({a}), {}, VerifiedState::verified},
      {"every key pinned", pinned({a, b}), {b}, VerifiedState::verified},
      {"a key never pinned", pinned({a}), {a, b}, VerifiedState::broken},
      {"empty pins", pinned({}), {a}, VerifiedState::broken},
  };
  for (const auto& c : cases) EXPECT_EQ(trust_state(c.record, c.current), c.state) << c.name;
}

TEST(ApplyCheck, PrunesQuietlyBreaksOnceAndNeverBreaksOnAnEmptyList) {
  const KeyPair a = pair_of(1, 1);
  const KeyPair b = pair_of(2, 2);
  const KeyPair c = pair_of(3, 3);

  // Device keys a and c remain, so the pin for b is dropped. The pins keep their own order, a then
  // c, although the current list says c then a.
  StoredTrust t = pinned({a, b, c});
  EXPECT_EQ(apply_check(t, std::vector{c, a}, 10), CheckOutcome::pruned);
  EXPECT_EQ(t.peer_devices, (std::vector<PinnedPair>{{a}, {c}}));  // order kept
  EXPECT_FALSE(t.broken);
  // The same set in another order is no change, and nothing needs to be saved.
  EXPECT_EQ(apply_check(t, std::vector{a, c}, 10), CheckOutcome::unchanged);
  // An empty list prunes nothing. Dropping all pins here would make the peer's next key look like
  // a break.
  EXPECT_EQ(apply_check(t, std::vector<KeyPair>{}, 10), CheckOutcome::unchanged);

  // Key b was pinned at first but pruned above, so its return counts as a new key and breaks
  // trust.
  EXPECT_EQ(apply_check(t, std::vector{a, b}, 42), CheckOutcome::broken);
  EXPECT_TRUE(t.broken);
  EXPECT_EQ(t.broken_at_ms, 42);
  EXPECT_EQ(t.verified_at_ms, 77);
  // A broken record stays as it is even when the unpinned key has gone again, and the time of the
  // break remains 42, not 50.
  EXPECT_EQ(apply_check(t, std::vector{a}, 50), CheckOutcome::unchanged);
  EXPECT_EQ(t.broken_at_ms, 42);

  // A record without pins covers no key, so the first one breaks it.
  StoredTrust empty = pinned({});
  EXPECT_EQ(apply_check(empty, std::vector{a}, 1), CheckOutcome::broken);
}

// Sending is held when the state is broken and some current key is not among the accepted ones.
// Having accepted nothing (nullopt) differs from having accepted an empty list: with no current
// devices the empty list covers everything and releases, while nullopt still holds.
TEST(Held, AcceptedKeysReleaseOnlyTheKeysTheyHold) {
  const KeyPair a = pair_of(1, 1);
  const KeyPair b = pair_of(2, 2);
  const KeyPair c = pair_of(3, 3);
  using Accepted = std::optional<std::vector<KeyPair>>;
  StoredTrust marked = pinned({a});
  // The mark is needed for the rows without devices, since an unmarked record with no current keys
  // reads as verified and would not be held.
  marked.broken = true;
  struct Case {
    const char* name;
    std::optional<StoredTrust> record;
    std::vector<KeyPair> current;
    Accepted accepted;
    bool held;
  };
  const std::vector<Case> cases = {
      {"unverified", std::nullopt, {b}, std::nullopt, false},
      {"verified", pinned({a}), {a}, std::nullopt, false},
      {"broken, nothing accepted", pinned({a}), {a, b}, std::nullopt, true},
      {"broken, all accepted", pinned({a}), {a, b}, std::vector{a, b}, false},
      {"a further device after accepting", pinned({a}), {a, b, c}, std::vector{a, b}, true},
      {"an empty acceptance", pinned({a}), {a, b}, std::vector<KeyPair>{}, true},
      {"marked broken, no devices now, accepted", marked, {}, std::vector<KeyPair>{}, false},
      {"marked broken, no devices now, not accepted", marked, {}, std::nullopt, true},
  };
  for (const auto& c : cases) EXPECT_EQ(held(c.record, c.current, c.accepted), c.held) << c.name;
}

}  // namespace
}  // namespace orlind::messenger::devices

namespace orlind::messenger::devices {
namespace {

using test_keys::pair_of;

// A peer record in table users with devices of the given key bytes.
void store_peer(store::Store& db, const std::string& user, std::vector<std::uint8_t> eds) {
  // One byte fills both halves of a key pair, so byte 3 gives pair_of(3, 3). Ids count from 1 in
  // the order given, and a second call for the same user leaves only the new list in force.
  UserRecord r = UserRecord::fresh(user);
  std::uint32_t id = 1;
  for (auto b : eds) {
    DeviceRecord d;
    d.device_id = id++;
    d.ed25519.assign(32, b);
    d.curve25519.assign(32, b);
    r.devices.push_back(std::move(d));
  }
  // A failed ASSERT in a helper leaves only the helper; the test is marked as failed but goes on.
  ASSERT_TRUE(write_user(db, r));
}

class TrustStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open(dir.file("db"), store::testing::root_key(5));
    ASSERT_TRUE(s);
    db.emplace(std::move(*s));
  }
  // Declared before db, so the store is destroyed before its folder.
  store::testing::TempDir dir;
  std::optional<store::Store> db;
  // Passed to the trust functions beside the store, because an acceptance is not part of the
  // stored trust record.
  AcceptedKeys accepted;
};

TEST_F(TrustStore, KnownKeysAreSortedOnceAndAnUnreadableRecordIsAnError) {
  // Three devices but two distinct pairs: the result is {1, 3}, sorted and with the repeated pair
  // once.
  store_peer(*db, "@bob", {3, 1, 3});
  auto keys = known_keys(*db, "@bob");
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, (std::vector{pair_of(1, 1), pair_of(3, 3)}));
  // A user without a record has no known keys, which is not an error.
  EXPECT_TRUE(known_keys(*db, "@nobody")->empty());

  // Names the user but lacks the rest of the record. It is written by SQL because write_user takes
  // only a complete UserRecord.
  const std::string junk = "{\"user_id\":\"@eve\"}";
  auto stmt = db->connection().prepare("INSERT INTO users (tag, data) VALUES (?1, ?2)");
  ASSERT_TRUE(stmt);
  // Rows are found by a keyed tag and hold sealed data, so the test uses the store's own keys for
  // both.
  stmt->bind_blob(1, db->keys().tag("@eve")).bind_blob(2, db->keys().seal("users:@eve", junk));
  ASSERT_TRUE(stmt->run());
  auto bad = known_keys(*db, "@eve");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), store::StoreError::corrupt("user record"));
}

TEST_F(TrustStore, ABreakIsRecordedOnceWithItsLineAndHoldsSendingUntilAccepted) {
  store_peer(*db, "@bob", {1});
  StoredTrust t;
  t.peer_devices = {{pair_of(1, 1)}};
  t.verified_at_ms = 77;
  ASSERT_TRUE(save_trust(*db, "@bob", t));
  // The one stored key is pinned, so the state is verified and the gate lets the message through.
  EXPECT_FALSE(*held_for(*db, accepted, "@bob"));
  EXPECT_TRUE(check_trust(*db, accepted, false, "@bob", "@me"));

  int lines = 0;
  BrokenLineWriter writer = [&](store::Store&, std::string_view user, std::int64_t verified,
                                std::int64_t at) -> std::expected<std::optional<store::StoredMessage>,
                                                                  store::StoreError> {
    EXPECT_EQ(user, "@bob");
    EXPECT_EQ(verified, 77);
    EXPECT_EQ(at, 500);
    // Counts the calls and returns a line only on the first, so the count at the end shows whether
    // a second check asked for another.
    if (lines++ > 0) return std::nullopt;
    store::StoredMessage m;
    m.id = "line";
    return m;
  };
  // A new device: broken at once, before any check wrote it.
  store_peer(*db, "@bob", {1, 2});
  // held_for compares the pins with the stored list each time, so sending stops before check() has
  // written the broken mark.
  EXPECT_TRUE(*held_for(*db, accepted, "@bob"));
  auto gate = check_trust(*db, accepted, false, "@bob", "@me");
  ASSERT_FALSE(gate);
  EXPECT_EQ(gate.error().kind, MessengerErrorKind::verification_broken);
  EXPECT_EQ(gate.error().text(), "verification broken: @bob");
  // Groups, the own chat and bot accounts pass without a look at the store.
  EXPECT_TRUE(check_trust(*db, accepted, false, "g:00", "@me"));
  EXPECT_TRUE(check_trust(*db, accepted, false, "@me", "@me"));
  EXPECT_TRUE(check_trust(*db, accepted, true, "@bob", "@me"));

  const auto current = *known_keys(*db, "@bob");
  // The 500 becomes broken_at_ms and is also what the writer receives, so the line and the record
  // carry the same time.
  auto first = check(*db, "@bob", current, 500, writer);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->broken_now);
  ASSERT_TRUE(first->line);
  // Read back from the store to show that the break was saved, with the verification time still
  // 77.
  auto stored = *load_trust(*db, "@bob");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->broken);
  EXPECT_EQ(stored->broken_at_ms, 500);
  EXPECT_EQ(stored->verified_at_ms, 77);
  // Already broken: a second change writes nothing more.
  auto second = check(*db, "@bob", current, 600, writer);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->broken_now);
  EXPECT_EQ(lines, 1);

  // Accepting the current keys releases sending; a further device holds it again.
  accepted.accept("@bob", current);
  EXPECT_FALSE(*held_for(*db, accepted, "@bob"));
  store_peer(*db, "@bob", {1, 2, 3});
  EXPECT_TRUE(*held_for(*db, accepted, "@bob"));
  accepted.forget("@bob");
  EXPECT_TRUE(*held_for(*db, accepted, "@bob"));

  // Clearing the verification: unverified, never held.
  ASSERT_TRUE(delete_trust(*db, "@bob"));
  EXPECT_FALSE(*load_trust(*db, "@bob"));
  EXPECT_FALSE(*held_for(*db, accepted, "@bob"));
}

TEST_F(TrustStore, SafetyNumbersFromStoredRecordsAddThisDevice) {
  // Seen from @me, this device has pair (9, 8). The short key has 31 bytes, one too few.
  const std::vector<std::uint8_t> ed(32, 9), curve(32, 8), short_key(31, 8);
  // No own record yet: this device's pair alone stands for the account.
  store_peer(*db, "@bob", {1, 1});
  auto n = compute_safety_number(*db, "@me", ed, curve, "@bob");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->own_key_count, 1u);
  EXPECT_EQ(n->peer_keys, std::vector<KeyPair>{pair_of(1, 1)});
  KeyPair mine;
  std::fill(mine.begin(), mine.begin() + 32, 9);
  std::fill(mine.begin() + 32, mine.end(), 8);
  // Recomputed from the key pairs alone, which shows that this device's pair was the only one
  // added on the own side.
  EXPECT_EQ(n->number, safety_number("@me", std::vector{mine}, "@bob", n->peer_keys).number);
  // Bob's side computes the same from his own view.
  EXPECT_EQ(safety_number("@bob", n->peer_keys, "@me", std::vector{mine}).digest, n->digest);
  // A device whose keys are not both 32 bytes adds only the stored record.
  store_peer(*db, "@me", {4});
  auto m = compute_safety_number(*db, "@me", ed, short_key, "@bob");
  ASSERT_TRUE(m);
  // The count is 1 again but for another key: the stored pair 4 stands alone and this device's
  // pair is left out, so the number differs.
  EXPECT_EQ(m->own_key_count, 1u);
  EXPECT_NE(m->number, n->number);
  EXPECT_EQ(m->number.size(), 60u);
}

TEST_F(TrustStore, VerifyingPinsTheConfirmedKeysAndAcceptingFollowsTheStoredList) {
  // Stored as 2 then 1, so the order of the pins below shows that they follow the sorted key list
  // and not the device order.
  store_peer(*db, "@bob", {2, 1});
  auto n = compute_safety_number(*db, "@me", std::vector<std::uint8_t>(32, 9),
                                 std::vector<std::uint8_t>(32, 8), "@bob");
  ASSERT_TRUE(n);
  auto wrong = n->digest;
  // One flipped bit makes the confirmed digest differ from the current one, and verification must
  // be refused.
  wrong[0] ^= 1;
  EXPECT_FALSE(*mark_verified(*db, accepted, "@bob", wrong, n->digest, n->peer_keys, 10));
  // Matching digests are not enough: with no peer keys there is nothing to pin. Neither refusal
  // leaves a record behind.
  EXPECT_FALSE(*mark_verified(*db, accepted, "@bob", n->digest, n->digest, {}, 10));
  EXPECT_FALSE(*load_trust(*db, "@bob"));

  // An earlier acceptance, here an empty one, is put in place to show that verifying clears it.
  accepted.accept("@bob", {});
  ASSERT_TRUE(*mark_verified(*db, accepted, "@bob", n->digest, n->digest, n->peer_keys, 10));
  EXPECT_FALSE(accepted.entry("@bob"));
  auto t = *load_trust(*db, "@bob");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->peer_devices, (std::vector<PinnedPair>{{pair_of(1, 1)}, {pair_of(2, 2)}}));
  EXPECT_EQ(t->verified_at_ms, 10);
  EXPECT_EQ(trust_state(t, *known_keys(*db, "@bob")), VerifiedState::verified);

  // Broken by a new device; accepting takes the keys the store holds now.
  store_peer(*db, "@bob", {1, 2, 3});
  EXPECT_TRUE(*held_for(*db, accepted, "@bob"));
  // True takes every pair now in the store, three in this case; false removes the acceptance, and
  // sending is held again.
  ASSERT_TRUE(accept_keys(*db, accepted, "@bob", true));
  EXPECT_EQ(accepted.entry("@bob")->size(), 3u);
  EXPECT_FALSE(*held_for(*db, accepted, "@bob"));
  ASSERT_TRUE(accept_keys(*db, accepted, "@bob", false));
  EXPECT_TRUE(*held_for(*db, accepted, "@bob"));
}

TEST_F(TrustStore, ARemovedDeviceIsUnpinnedQuietlyAndOtherSchemesCountAsNone) {
  store_peer(*db, "@bob", {1, 2});
  StoredTrust t;
  // Pinned in the order 2, 1, while the store now keeps only device 1.
  t.peer_devices = {{pair_of(2, 2)}, {pair_of(1, 1)}};
  ASSERT_TRUE(save_trust(*db, "@bob", t));
  store_peer(*db, "@bob", {1});
  // No writer is given: a check that only prunes has no line to write.
  auto r = check(*db, "@bob", *known_keys(*db, "@bob"), 9, nullptr);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->broken_now);
  auto pruned = *load_trust(*db, "@bob");
  EXPECT_FALSE(pruned->broken);
  EXPECT_EQ(pruned->peer_devices, std::vector<PinnedPair>{{pair_of(1, 1)}});

  // The row exists but reads as no record. Key 5 below has no pin, yet sending is not held,
  // because under another scheme the state is unverified.
  t.scheme = "devset-v3";
  ASSERT_TRUE(save_trust(*db, "@bob", t));
  EXPECT_FALSE(*load_trust(*db, "@bob"));
  store_peer(*db, "@bob", {1, 5});
  EXPECT_FALSE(*held_for(*db, accepted, "@bob"));

  // A stored value that does not read is the store's "trust" error.
  auto stmt = db->connection().prepare("INSERT OR REPLACE INTO trust (tag, data) VALUES (?1, ?2)");
  // Seven values where the record has six members, with a number in the place of the scheme. The
  // row for this tag already exists, hence the replacing insert.
  stmt->bind_blob(1, db->keys().tag("@bob")).bind_blob(2, db->keys().seal("trust:@bob", "[1,2,3,4,5,6,7]"));
  ASSERT_TRUE(stmt->run());
  auto bad = load_trust(*db, "@bob");
  ASSERT_FALSE(bad);
  // An unreadable record is reported as an error and not as missing, since a missing one would
  // mean unverified and release sending.
  EXPECT_EQ(bad.error(), store::StoreError::corrupt("trust"));
}

}  // namespace
}  // namespace orlind::messenger::devices
