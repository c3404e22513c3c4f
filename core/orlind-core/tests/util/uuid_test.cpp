#include "util/uuid.h"

#include <gtest/gtest.h>

#include <set>

#include "util/clock.h"

namespace orlind::util {
namespace {

TEST(Uuid, GeneratedValuesCarryVersionAndVariant) {
  std::set<Uuid> seen;
  Uuid previous_v7;
  for (int i = 0; i < 1000; ++i) {
    Uuid a = Uuid::v4();
    EXPECT_EQ(a.version(), 4);
    EXPECT_TRUE(a.rfc_variant());
    EXPECT_TRUE(seen.insert(a).second);

    Uuid b = Uuid::now_v7();
    EXPECT_EQ(b.version(), 7);
    EXPECT_TRUE(b.rfc_variant());
    // time-ordered: each value sorts after the one made before it
    EXPECT_GT(b, previous_v7);
    previous_v7 = b;

    Uuid::Bytes raw;
    raw.fill(static_cast<std::uint8_t>(i));
    Uuid c = Uuid::v8(raw);
    EXPECT_EQ(c.version(), 8);
    EXPECT_TRUE(c.rfc_variant());
  }
}

TEST(Uuid, V7HoldsItsTimestamp) {
  const std::int64_t ms = 1'712'345'678'901;
  Uuid u = Uuid::v7(ms);
  EXPECT_EQ(u.v7_unix_ms(), ms);
  EXPECT_EQ(u.to_string().substr(0, 13), "018eafc1-8435");
  EXPECT_LT(Uuid::v7(ms), Uuid::v7(ms + 1));
  std::int64_t now = now_ms();
  std::int64_t got = Uuid::now_v7().v7_unix_ms();
  EXPECT_GE(got, now);
}

TEST(Uuid, V8KeepsAllButTheMarkedBits) {
  Uuid::Bytes raw;
  raw.fill(0xFF);
  Uuid u = Uuid::v8(raw);
  EXPECT_EQ(u.to_string(), "ffffffff-ffff-8fff-bfff-ffffffffffff");
  raw.fill(0x00);
  EXPECT_EQ(Uuid::v8(raw).to_string(), "00000000-0000-8000-8000-000000000000");
}

TEST(Uuid, TextAndBytesRoundTrip) {
  for (int i = 0; i < 100; ++i) {
    Uuid u = Uuid::v4();
    auto text = u.to_string();
    EXPECT_TRUE(is_canonical_uuid(text));
    EXPECT_EQ(Uuid::parse(text), u);
    EXPECT_EQ(Uuid::from_bytes(u.bytes()), u);
  }
  auto upper = Uuid::parse("0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->to_string(), "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
  EXPECT_FALSE(is_canonical_uuid("0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B"));
  EXPECT_TRUE(Uuid().is_nil());
  EXPECT_EQ(Uuid().to_string(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, RejectsMalformedText) {
  const char* bad[] = {
      "",
      "0190a1b2c3d47e5f8a9b0c1d2e3f4a5b",        // simple form
      "{0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b}",  // braces
      "urn:uuid:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
      "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5",    // short
      "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b0",  // long
      "0190a1b2-c3d4-7e5f-8a9b_0c1d2e3f4a5b",   // wrong separator
      "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5g",   // not hex
      "0190a1b2-c3d-47e5f-8a9b-0c1d2e3f4a5b",   // hyphen misplaced
      " 190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
      "../../../../etc/passwd-aaaaaaaaaaaaaa",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(Uuid::parse(text)) << text;
    EXPECT_FALSE(is_canonical_uuid(text)) << text;
  }
  const std::uint8_t fifteen[15] = {};
  const std::uint8_t seventeen[17] = {};
  EXPECT_FALSE(Uuid::from_bytes(fifteen));
  EXPECT_FALSE(Uuid::from_bytes(seventeen));
}

}  // namespace
}  // namespace orlind::util
