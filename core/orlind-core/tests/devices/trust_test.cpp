// Trust records: the stored form, the state rule, the check after a device change and the
// sending gate's decision.
#include <gtest/gtest.h>

#include "test_keys.h"
#include "messenger/devices/trust.h"

namespace orlind::messenger::devices {
namespace {

using test_keys::pair_of;

StoredTrust pinned(std::vector<KeyPair> pairs) {
  StoredTrust t;
  for (const auto& p : pairs) t.peer_devices.push_back({p});
  t.verified_at_ms = 77;
  return t;
}

TEST(StoredTrust, JsonRoundTripDefaultsAndPositionalForm) {
  StoredTrust t = pinned({pair_of(1, 2)});
  const std::string text = trust_json(t);
  EXPECT_EQ(text.substr(0, 40), R"({"v":2,"scheme":"devset-v2","peer_device)");
  EXPECT_NE(text.find(R"(,"verified_at_ms":77,"broken":false,"broken_at_ms":0})"), std::string::npos);
  auto back = parse_trust(text);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->peer_devices, t.peer_devices);

  auto only_scheme = parse_trust(R"({"scheme":"devset-v2","other":[1]})");
  ASSERT_TRUE(only_scheme && *only_scheme);
  EXPECT_EQ((*only_scheme)->v, 2u);
  EXPECT_TRUE((*only_scheme)->peer_devices.empty());
  EXPECT_FALSE((*only_scheme)->broken);
  // Pins nothing: broken as soon as the peer has a key pair.
  EXPECT_EQ(trust_state(*only_scheme, std::vector{pair_of(1, 2)}), VerifiedState::broken);

  auto positional = parse_trust(R"([2,"devset-v2",[],5,true])");
  ASSERT_TRUE(positional && *positional);
  EXPECT_TRUE((*positional)->broken);
  EXPECT_EQ((*positional)->verified_at_ms, 5);

  auto other_scheme = parse_trust(R"({"scheme":"devset-v1"})");
  ASSERT_TRUE(other_scheme);
  EXPECT_FALSE(*other_scheme);
}

TEST(StoredTrust, MalformedRecordsAreRefused) {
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

TEST(TrustState, Table) {
  const KeyPair a = pair_of(1, 1);
  const KeyPair b = pair_of(2, 2);
  StoredTrust broken = pinned({a});
  broken.broken = true;
  StoredTrust other = pinned({a});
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

  StoredTrust t = pinned({a, b, c});
  EXPECT_EQ(apply_check(t, std::vector{c, a}, 10), CheckOutcome::pruned);
  EXPECT_EQ(t.peer_devices, (std::vector<PinnedPair>{{a}, {c}}));  // order kept
  EXPECT_FALSE(t.broken);
  EXPECT_EQ(apply_check(t, std::vector{a, c}, 10), CheckOutcome::unchanged);
  EXPECT_EQ(apply_check(t, std::vector<KeyPair>{}, 10), CheckOutcome::unchanged);

  EXPECT_EQ(apply_check(t, std::vector{a, b}, 42), CheckOutcome::broken);
  EXPECT_TRUE(t.broken);
  EXPECT_EQ(t.broken_at_ms, 42);
  EXPECT_EQ(t.verified_at_ms, 77);
  EXPECT_EQ(apply_check(t, std::vector{a}, 50), CheckOutcome::unchanged);
  EXPECT_EQ(t.broken_at_ms, 42);

  StoredTrust empty = pinned({});
  EXPECT_EQ(apply_check(empty, std::vector{a}, 1), CheckOutcome::broken);
}

TEST(Held, AcceptedKeysReleaseOnlyTheKeysTheyHold) {
  const KeyPair a = pair_of(1, 1);
  const KeyPair b = pair_of(2, 2);
  const KeyPair c = pair_of(3, 3);
  using Accepted = std::optional<std::vector<KeyPair>>;
  StoredTrust marked = pinned({a});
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
