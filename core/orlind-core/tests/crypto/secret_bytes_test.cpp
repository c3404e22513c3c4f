#include <gtest/gtest.h>

#include <utility>

#include "crypto/compare.h"
#include "crypto/random.h"
#include "crypto/secret_bytes.h"

namespace orlind::crypto {
namespace {

TEST(SecretBytes, HoldsCopiesResizesAndCompares) {
  const Bytes raw = {1, 2, 3, 4};
  SecretBytes a(raw);
  EXPECT_EQ(a.size(), 4u);
  EXPECT_EQ(a.to_bytes(), raw);
  SecretBytes b = a;
  EXPECT_TRUE(a == b);
  b[3] = 9;
  EXPECT_FALSE(a == b);
  b.resize(2);
  EXPECT_EQ(b.to_bytes(), (Bytes{1, 2}));
  b.resize(3);
  EXPECT_EQ(b.to_bytes(), (Bytes{1, 2, 0}));
  b.append(raw);
  EXPECT_EQ(b.size(), 7u);
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_FALSE(a == SecretBytes(Bytes{1, 2, 3}));
  EXPECT_EQ(SecretBytes::from_text("1234").as_text(), "1234");
  // Converts to a byte view wherever one is taken.
  ByteView view = a;
  EXPECT_EQ(view.size(), 4u);
}

TEST(SecretArray, MoveLeavesTheSourceWiped) {
  auto key = random_key<32>();
  const Bytes copy(key.begin(), key.end());
  ASSERT_FALSE(is_all_zero(key.view()));
  Key32 moved = std::move(key);
  EXPECT_EQ(Bytes(moved.begin(), moved.end()), copy);
  EXPECT_TRUE(is_all_zero(key.view()));  // NOLINT(bugprone-use-after-move): the point of it
  EXPECT_FALSE(Key32::from(Bytes(31, 0)).has_value());
  EXPECT_TRUE(Key32::from(copy).value() == moved);
}

TEST(Compare, ConstantTimeEqualAndZero) {
  EXPECT_TRUE(constant_time_equal(Bytes{1, 2}, Bytes{1, 2}));
  EXPECT_FALSE(constant_time_equal(Bytes{1, 2}, Bytes{1, 3}));
  EXPECT_FALSE(constant_time_equal(Bytes{1, 2}, Bytes{1, 2, 3}));
  EXPECT_TRUE(constant_time_equal({}, {}));
  EXPECT_TRUE(is_all_zero(Bytes(32, 0)));
  EXPECT_FALSE(is_all_zero(Bytes{0, 0, 1}));
}

TEST(Random, DrawsDifferAndStayInRange) {
  EXPECT_NE(random_bytes(32), random_bytes(32));
  EXPECT_EQ(random_bytes(0).size(), 0u);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(random_below(7), 7u);
  EXPECT_EQ(random_below(0), 0u);
}

}  // namespace
}  // namespace orlind::crypto
