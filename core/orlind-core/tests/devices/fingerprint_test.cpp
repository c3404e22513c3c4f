// Safety numbers: known answers computed apart from this code, symmetry, ordering of sides.
#include <gtest/gtest.h>

#include "devices/test_keys.h"
#include "messenger/pipelines/devices/fingerprint.h"
#include "test_support/bytes.h"

namespace orlind::messenger::devices {
namespace {

using test_keys::pair_of;

using test_support::hex;

TEST(SafetyNumber, KnownAnswersAndSymmetry) {
  const auto alice = std::vector{pair_of(3, 4), pair_of(1, 2)};
  const auto bob = std::vector{pair_of(5, 6)};
  const auto n = safety_number("@alice", alice, "@bob", bob);
  EXPECT_EQ(n.number, "844029142722341683218167093045703654230413281535972068074765");
  EXPECT_EQ(hex(n.digest), "23542af21e4b1d8239a1c54cc4b306cb0f1af04131ceab1e73c59ced3643eb5e");
  EXPECT_EQ(n.peer_keys, bob);
  EXPECT_EQ(n.own_key_count, 2u);

  // The other person computes the same, whatever the order or repetition of the keys.
  const auto m = safety_number("@bob", std::vector{pair_of(5, 6), pair_of(5, 6)}, "@alice",
                               std::vector{pair_of(1, 2), pair_of(3, 4), pair_of(1, 2)});
  EXPECT_EQ(m.number, n.number);
  EXPECT_EQ(m.digest, n.digest);
  EXPECT_EQ(m.own_key_count, 1u);

  // A new device changes both values.
  const auto more = safety_number("@alice", alice, "@bob", std::vector{pair_of(5, 6), pair_of(7, 7)});
  EXPECT_NE(more.number, n.number);
  EXPECT_NE(more.digest, n.digest);
}

TEST(SafetyNumber, APrefixIdComesFirstAndAPeerWithoutKeysStillGetsANumber) {
  // "ab" sorts before "abc"; its side has no keys; its first group keeps a leading zero.
  const auto n = safety_number("abc", std::vector{pair_of(7, 8)}, "ab", {});
  EXPECT_EQ(n.number, "015726497197421967930721333906699591212734223152870210271440");
  EXPECT_EQ(hex(n.digest), "a12f18327e067db89855c9040d250eadafc79d0f10de5f7b94b6d648c6d5a6ea");
  EXPECT_TRUE(n.peer_keys.empty());
  const auto m = safety_number("ab", {}, "abc", std::vector{pair_of(7, 8)});
  EXPECT_EQ(m.number, n.number);
}

TEST(Fingerprint, SortedAndConcat) {
  KeyPair low = pair_of(1, 9);
  KeyPair high = pair_of(1, 9);
  high[63] = 10;  // differs only in the last Curve25519 byte
  EXPECT_EQ(fingerprint::sorted(std::vector{high, low, high}), (std::vector{low, high}));
  EXPECT_TRUE(fingerprint::concat({}).empty());
  const auto bytes = fingerprint::concat(std::vector{low, high});
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[32], 9);
  EXPECT_EQ(bytes[127], 10);
}

}  // namespace
}  // namespace orlind::messenger::devices
