// Folding device lists, claims and inbound senders into a peer's record.
#include <gtest/gtest.h>

#include <string>

#include "account/device_crypto.h"
#include "crypto/ed25519.h"
#include "keys.pb.h"
#include "messenger/records/devices/user_record.h"
#include "proto/device_keys.h"

namespace orlind::messenger::devices {
namespace {

// Signed keys of a device with the given Curve25519 key byte and signing key.
struct TestDevice {
  std::uint32_t id;
  // Repeated 32 times to form the Curve25519 key, so equal bytes mean equal keys.
  std::uint8_t curve;
  // Generated anew for each object: two devices with the same number and curve byte still differ
  // in their Ed25519 key.
  crypto::Ed25519KeyPair signer = crypto::Ed25519KeyPair::generate();

  // Passing another user gives keys that are correctly signed but belong to somebody else, so a
  // refusal rests on the user id and not on the signature.
  v1::DeviceKeys keys(const std::string& user = "@bob") const {
    v1::DeviceKeys k;
    k.set_user_id(user);
    k.set_device_id(static_cast<std::int32_t>(id));
    k.set_curve25519(std::string(32, static_cast<char>(curve)));
    const auto& pub = signer.public_key();
    k.set_ed25519(std::string(pub.begin(), pub.end()));
    // Signed last, since the signing bytes are taken from the message as filled in so far.
    // Changing a signed field afterwards makes the signature wrong.
    const auto sig = signer.sign(crypto::bytes_of(proto::device_keys_signing_bytes(k)));
    k.set_signature(std::string(sig.begin(), sig.end()));
    return k;
  }
};

// Makes a real session between two throwaway accounts. It has nothing to do with the record it is
// put into; the tests just follow its id.
crypto::olm::Session some_session() {
  auto ours = account::DeviceCrypto::create("@me", 1);
  auto theirs = account::DeviceCrypto::create("@x", 2);
  v1::DeviceBundle bundle;
  *bundle.mutable_device_keys() = theirs.device_keys();
  *bundle.mutable_one_time_key() = theirs.one_time_keys_for_upload(1).front();
  return std::move(*ours.create_outbound_session(bundle));
}

// Matches the key of a `TestDevice` with the same byte: `curve_of(0x11)` is the key of a device
// made with 0x11.
std::vector<std::uint8_t> curve_of(std::uint8_t b) { return std::vector<std::uint8_t>(32, b); }

struct Flags {
  std::uint32_t id;
  bool settled;
  bool announced;
  bool operator==(const Flags&) const = default;
};

// Keeps the order of the record, so comparing the result checks the sorting along with the flags.
std::vector<Flags> flags(const UserRecord& r) {
  std::vector<Flags> out;
  for (const auto& d : r.devices) out.push_back({d.device_id, d.settled, d.announced});
  return out;
}

// Lets gtest print readable values when two lists of flags differ.
std::ostream& operator<<(std::ostream& os, const Flags& f) {
  return os << "{" << f.id << "," << f.settled << "," << f.announced << "}";
}

// Two devices of @bob and his record, as a synchronisation folds full lists into it.
struct ListWorld {
  TestDevice a{1, 0x11};
  TestDevice b{2, 0x22};
  UserRecord r = UserRecord::fresh("@bob");

  bool replace(std::vector<v1::DeviceKeys> list, std::optional<std::uint32_t> leave_out = {}) {
    // `leave_out` is the number of a device to skip, as is done for this device on the own list.
    // The result is true when an identity was displaced, not on every change to the list.
    const bool changed = r.replace_all(list, leave_out);
    r.refreshed_at_ms = 1000;  // as the synchronisation does after every fold
    return changed;
  }
};

// Inherits the world so that tests reach `a`, `b`, `r` and `replace` directly; the table below
// makes a separate world per case.
class ReplaceAll : public ::testing::Test, public ListWorld {};

TEST_F(ReplaceAll, FirstListSettlesAndAnnouncesAndAnEqualListChangesNothing) {
  // Given out of order, kept in device order.
  EXPECT_FALSE(replace({b.keys(), a.keys()}));
  EXPECT_EQ(flags(r), (std::vector<Flags>{{1, true, true}, {2, true, true}}));
  EXPECT_EQ(r.devices[0].ed25519.size(), 32u);

  r.devices[1].announced = false;  // a report still pending stays pending
  // The same devices in another order are no change, and folding them in must not mark the pending
  // report of device 2 as done.
  EXPECT_FALSE(replace({a.keys(), b.keys()}));
  EXPECT_EQ(flags(r), (std::vector<Flags>{{1, true, true}, {2, true, false}}));
  EXPECT_EQ(r.replaced, 0u);
}

TEST_F(ReplaceAll, OutcomesTable) {
  struct Case {
    const char* name;
    std::function<bool(ListWorld&)> run;  // returns the last `changed`
    bool changed;
    // Counts how often the whole known set of devices gave way to other keys.
    std::uint32_t replaced;
    bool orphaned;
    std::vector<Flags> devices;
    // Expected size of `left`, which remembers the devices of a user whose list became empty.
    std::size_t left;
  };
  const std::vector<Case> cases = {
      {"every settled device has new keys",
       [](ListWorld& t) {
         // Neither old key survives: number 1 returns with another key and number 2 is gone. That
         // counts as one replacement of the user's devices, not as two.
         t.replace({t.a.keys(), t.b.keys()});
         TestDevice a2{1, 0x33};
         TestDevice c{3, 0x44};
         return t.replace({a2.keys(), c.keys()});
       },
       true, 1, false, {{1, true, true}, {3, true, false}}, 0},
      {"one device added to a known list",
       [](ListWorld& t) {
         // An added device displaces nobody, so the result is false. It is settled at once, but
         // `announced` stays false until it has been reported.
         t.replace({t.a.keys()});
         return t.replace({t.a.keys(), t.b.keys()});
       },
       false, 0, false, {{1, true, true}, {2, true, false}}, 0},
      {"a device keeps its number with a new key",
       [](ListWorld& t) {
         // Device 1 keeps its key, so the user is not replaced even though device 2 has a new
         // identity.
         t.replace({t.a.keys(), t.b.keys()});
         TestDevice b2{2, 0x55};
         return t.replace({t.a.keys(), b2.keys()});
       },
       true, 0, false, {{1, true, true}, {2, true, true}}, 0},
      {"same Curve25519 key, other Ed25519 key",
       [](ListWorld& t) {
         // Both have curve byte 0x11 but separate signers. The other Ed25519 key alone counts as a
         // change, while the surviving Curve25519 key keeps `replaced` at 0.
         t.replace({t.a.keys()});
         TestDevice a2{1, 0x11};
         return t.replace({a2.keys()});
       },
       true, 0, false, {{1, true, true}}, 0},
      {"empty list orphans the user",
       [](ListWorld& t) {
         // Losing all devices is not reported as a change here. Both go to `left`, so that a later
         // list can be compared with them.
         t.replace({t.a.keys(), t.b.keys()});
         return t.replace({});
       },
       false, 0, true, {}, 2},
      {"an old device returns",
       [](ListWorld& t) {
         // Device 2 is recognised from `left`, so its return is neither a change nor a new device
         // to announce. `left` is cleared and the user is no longer orphaned.
         t.replace({t.a.keys(), t.b.keys()});
         t.replace({});
         return t.replace({t.b.keys()});
       },
       false, 0, false, {{2, true, true}}, 0},
      {"an orphaned user comes back with other devices",
       [](ListWorld& t) {
         // The new key is compared with what `left` remembers. Without that memory the list would
         // look like a first one and the change of identity would go unnoticed.
         t.replace({t.a.keys()});
         t.replace({});
         TestDevice c{3, 0x66};
         return t.replace({c.keys()});
       },
       true, 1, false, {{3, true, false}}, 0},
      {"keys of another user or with a bad signature drop out",
       [](ListWorld& t) {
         t.replace({t.a.keys(), t.b.keys()});
         // The first key fails on its user and the second on its signature. Nothing remains, so
         // the outcome equals that of an empty list: orphaned, with two devices in `left`.
         auto forged = t.b.keys();
         forged.set_signature(std::string(64, '\0'));
         return t.replace({t.a.keys("@eve"), forged});
       },
       false, 0, true, {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListWorld t;
    const bool changed = c.run(t);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(t.r.replaced, c.replaced);
    EXPECT_EQ(t.r.orphaned, c.orphaned);
    EXPECT_EQ(flags(t.r), c.devices);
    EXPECT_EQ(t.r.left.size(), c.left);
  }
}

TEST_F(ReplaceAll, DroppedDevicesKeepTheirSessionsInGoneAndComeBackWithThem) {
  replace({a.keys(), b.keys()});
  // Only device 1 gets a session, which decides what happens to each device when it is dropped.
  r.devices[0].insert_session(some_session());
  const std::string id = r.devices[0].sessions[0].session_id();
  replace({b.keys()});
  ASSERT_EQ(r.gone.size(), 1u);  // b had no session and was discarded, a was kept
  EXPECT_EQ(r.gone[0].device_id, 1u);

  replace({a.keys(), b.keys()});
  EXPECT_TRUE(r.gone.empty());
  ASSERT_EQ(r.devices[0].sessions.size(), 1u);
  // The id shows that the old session itself came back and not a new one.
  EXPECT_EQ(r.devices[0].sessions[0].session_id(), id);
}

TEST_F(ReplaceAll, ADisplacedDeviceLosesItsSessions) {
  replace({a.keys()});
  r.devices[0].insert_session(some_session());
  TestDevice a2{1, 0x77};
  // The number stays while the key changes, so the old sessions lead to a device that is no longer
  // listed.
  EXPECT_TRUE(replace({a2.keys()}));
  ASSERT_EQ(r.gone.size(), 1u);
  // The displaced device goes to `gone` without its sessions, unlike a device that merely dropped
  // off the list, so they cannot come back later.
  EXPECT_TRUE(r.gone[0].sessions.empty());
  EXPECT_TRUE(r.devices[0].sessions.empty());
  EXPECT_EQ(r.devices[0].curve25519, curve_of(0x77));
}

TEST_F(ReplaceAll, TheLeftOutOwnDeviceIsSkippedAndMergingIsQuiet) {
  UserRecord own = UserRecord::fresh("@bob");
  // Device 1 is in the list but is this device's own number, so it is skipped before the flags are
  // worked out.
  EXPECT_FALSE(own.replace_all(std::vector{a.keys(), b.keys()}, 1u));
  ASSERT_EQ(own.devices.size(), 1u);
  EXPECT_EQ(own.devices[0].device_id, 2u);
  EXPECT_TRUE(own.devices[0].settled);
  // A first fetch still announces; a later new device is quiet.
  EXPECT_TRUE(own.devices[0].announced);
  own.refreshed_at_ms = 5;
  TestDevice c{3, 0x66};
  // The list no longer holds number 1; leaving out a number that is absent changes nothing.
  own.replace_all(std::vector{b.keys(), c.keys()}, 1u);
  EXPECT_EQ(flags(own), (std::vector<Flags>{{2, true, true}, {3, true, false}}));
}

TEST(MergeKeys, FirstDeviceRuleAndRefusals) {
  TestDevice a{1, 0x11};
  TestDevice b{2, 0x22};
  UserRecord r = UserRecord::fresh("@bob");
  EXPECT_FALSE(r.merge_keys(a.keys("@eve"), false, false));
  auto forged = a.keys();
  // Changed after signing, so the signature no longer fits the keys.
  forged.set_curve25519(std::string(32, 'x'));
  EXPECT_FALSE(r.merge_keys(forged, false, false));
  // Both refusals leave the record empty. A refused key that took the first place would be settled
  // by the first-device rule.
  EXPECT_TRUE(r.devices.empty());

  auto first = r.merge_keys(a.keys(), false, false);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->known || first->displaced);
  EXPECT_EQ(flags(r), (std::vector<Flags>{{1, true, true}}));  // the first device settles

  auto second = r.merge_keys(b.keys(), false, false);
  ASSERT_TRUE(second);
  // Puts the record in device order, which the comparison below relies on.
  r.sort_devices();
  // Once a device is known, another one merged in by itself is neither settled nor announced; a
  // full list has to confirm it.
  EXPECT_EQ(flags(r), (std::vector<Flags>{{1, true, true}, {2, false, false}}));

  auto again = r.merge_keys(b.keys(), false, false);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->known);
}

TEST(ApplyClaim, SessionsForDevicesWithoutOneOrMarkedForRenewal) {
  auto me = account::DeviceCrypto::create("@me", 1);
  auto d2 = account::DeviceCrypto::create("@bob", 2);
  auto d3 = account::DeviceCrypto::create("@bob", 3);
  // Takes the device by mutable reference because each call makes a fresh one-time key, so every
  // bundle can start a different session.
  auto bundle = [](account::DeviceCrypto& d) {
    v1::DeviceBundle b;
    *b.mutable_device_keys() = d.device_keys();
    *b.mutable_one_time_key() = d.one_time_keys_for_upload(1).front();
    return b;
  };
  UserRecord r = UserRecord::fresh("@bob");
  // Bundles arrive as 3, 2 and end up in device order. New devices displace nobody, so the result
  // is false.
  EXPECT_FALSE(r.apply_claim(std::vector{bundle(d3), bundle(d2)}, false, me));
  ASSERT_EQ(r.devices.size(), 2u);
  EXPECT_EQ(r.devices[0].device_id, 2u);
  EXPECT_EQ(r.devices[0].sessions.size(), 1u);
  EXPECT_EQ(r.devices[1].sessions.size(), 1u);

  // A device with a session and no renewal mark keeps it.
  const std::string kept = r.devices[0].sessions[0].session_id();
  // The bundle is valid and could start a session, but device 2 has one and no renewal mark, so
  // the working session is not pushed back.
  r.apply_claim(std::vector{bundle(d2)}, false, me);
  ASSERT_EQ(r.devices[0].sessions.size(), 1u);
  EXPECT_EQ(r.devices[0].sessions[0].session_id(), kept);

  // Marked for renewal: a new session in front, counters reset; never more than five.
  for (int i = 0; i < 5; ++i) {
    // The mark has to be set in each round, because every renewal clears it.
    r.devices[0].rekey = true;
    r.devices[0].unanswered = 4;
    r.devices[0].unanswered_since_ms = 10;
    r.apply_claim(std::vector{bundle(d2)}, false, me);
  }
  // One session plus five renewals would make six. The fifth renewal pushes out `kept`, by then
  // the oldest and last in line.
  EXPECT_EQ(r.devices[0].sessions.size(), 5u);
  EXPECT_FALSE(r.devices[0].rekey);
  EXPECT_EQ(r.devices[0].unanswered, 0u);
  EXPECT_EQ(r.devices[0].unanswered_since_ms, 0);
  EXPECT_NE(r.devices[0].sessions[0].session_id(), kept);
  r.devices[0].rekey = true;
  r.apply_claim(std::vector{bundle(d2)}, false, me);
  // A further renewal at the limit again drops one session for the one it adds.
  EXPECT_EQ(r.devices[0].sessions.size(), 5u);
  for (const auto& s : r.devices[0].sessions) EXPECT_NE(s.session_id(), kept);

  // No one-time key: the mark is cleared, the old sessions stay.
  r.devices[1].rekey = true;
  v1::DeviceBundle keys_only;
  *keys_only.mutable_device_keys() = d3.device_keys();
  // Without a one-time key no session can be made. Clearing the mark keeps the device from being
  // claimed again at once for a key it may not have.
  r.apply_claim(std::vector{keys_only}, false, me);
  EXPECT_FALSE(r.devices[1].rekey);
  EXPECT_EQ(r.devices[1].sessions.size(), 1u);

  // A one-time key not signed by the device makes no session.
  UserRecord other = UserRecord::fresh("@bob");
  auto bad = bundle(d2);
  // Just the one-time key's signature is broken. The device keys are still valid, so the device is
  // added, but without a session.
  bad.mutable_one_time_key()->set_signature(std::string(64, '\0'));
  other.apply_claim(std::vector{bad}, false, me);
  ASSERT_EQ(other.devices.size(), 1u);
  EXPECT_TRUE(other.devices[0].sessions.empty());
}

TEST(ApplyClaim, ReplaceAllReplacesTheList) {
  auto me = account::DeviceCrypto::create("@me", 1);
  auto d2 = account::DeviceCrypto::create("@bob", 2);
  UserRecord r = UserRecord::fresh("@bob");
  TestDevice old{5, 0x55};
  r.replace_all(std::vector{old.keys()}, std::nullopt);
  v1::DeviceBundle b;
  *b.mutable_device_keys() = d2.device_keys();
  *b.mutable_one_time_key() = d2.one_time_keys_for_upload(1).front();
  // Device 5 is not in the answer and goes, device 2 comes. No old key survives, so the result is
  // true and `replaced` is 1, as with `replace_all`; the session is made in the same call.
  EXPECT_TRUE(r.apply_claim(std::vector{b}, true, me));
  ASSERT_EQ(r.devices.size(), 1u);
  EXPECT_EQ(r.devices[0].device_id, 2u);
  EXPECT_EQ(r.devices[0].sessions.size(), 1u);
  EXPECT_EQ(r.replaced, 1u);
}

TEST(PinSender, TableOfSenders) {
  TestDevice a{1, 0x11};
  // The first device of a user without devices.
  UserRecord r = UserRecord::fresh("@bob");
  // An inbound message gives just a number and a Curve25519 key, so the pinned device has no
  // Ed25519 key yet.
  r.pin_sender(4, curve_of(4));
  EXPECT_EQ(flags(r), (std::vector<Flags>{{4, true, true}}));
  EXPECT_FALSE(r.stale);

  // The same again: nothing changes.
  r.devices[0].insert_session(some_session());
  r.pin_sender(4, curve_of(4));
  // The session is the sign that the record was left alone: replacing it by an equal one would
  // lose the session.
  EXPECT_EQ(r.devices[0].sessions.size(), 1u);

  // An extra device of a known user: unsettled, and the list is due.
  r.pin_sender(2, curve_of(2));
  EXPECT_EQ(flags(r), (std::vector<Flags>{{2, false, false}, {4, true, true}}));
  EXPECT_TRUE(r.stale);

  // Another key under a held number replaces the record in place, sessions and all.
  r.devices[1].ed25519 = std::vector<std::uint8_t>(32, 9);
  // Device 4 now sits at index 1, behind device 2.
  r.pin_sender(4, curve_of(5));
  ASSERT_EQ(r.devices.size(), 2u);
  EXPECT_EQ(r.devices[1].curve25519, curve_of(5));
  EXPECT_TRUE(r.devices[1].sessions.empty());
  EXPECT_TRUE(r.devices[1].ed25519.empty());
  EXPECT_FALSE(r.devices[1].settled);
  EXPECT_TRUE(r.devices[1].announced);
  // A device replaced by a sender is not put into `gone`, unlike one displaced by a full list.
  EXPECT_TRUE(r.gone.empty());

  // A device of an orphaned user comes back from gone with its sessions, unsettled.
  UserRecord o = UserRecord::fresh("@bob");
  o.replace_all(std::vector{a.keys()}, std::nullopt);
  // The session matters: a dropped device without one is discarded and could not come back from
  // `gone`.
  o.devices[0].insert_session(some_session());
  o.replace_all(std::vector<v1::DeviceKeys>{}, std::nullopt);
  ASSERT_TRUE(o.orphaned);
  // Same number and same key as `a`, so the kept device is recognised and moved back. Its settled
  // flag is not restored; the record turns stale so that a fetched list decides.
  o.pin_sender(1, curve_of(0x11));
  ASSERT_EQ(o.devices.size(), 1u);
  EXPECT_EQ(o.devices[0].sessions.size(), 1u);
  EXPECT_FALSE(o.devices[0].settled);
  EXPECT_TRUE(o.stale);
  EXPECT_TRUE(o.gone.empty());
}

}  // namespace
}  // namespace orlind::messenger::devices
