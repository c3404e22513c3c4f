#include "util/encoding.h"

#include <gtest/gtest.h>

#include "test_support/bytes.h"

namespace orlind::util {
namespace {

using test_support::bytes_of;

TEST(Hex, EncodesLowercaseAndDecodesEitherCase) {
  const Bytes data = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(to_hex(data), "00017f80abff");
  EXPECT_EQ(from_hex("00017f80abff"), data);
  EXPECT_EQ(from_hex("00017F80ABFF"), data);
  EXPECT_EQ(from_hex(""), Bytes{});
  EXPECT_EQ(to_hex({}), "");
}

TEST(Hex, RejectsMalformed) {
  struct Case {
    const char* text;
    DecodeErrorKind kind;
  } cases[] = {
      {"0", DecodeErrorKind::invalid_length},       {"abc", DecodeErrorKind::invalid_length},
      {"0g", DecodeErrorKind::invalid_character},   {"g0", DecodeErrorKind::invalid_character},
      {"00 1", DecodeErrorKind::invalid_character}, {"0x00", DecodeErrorKind::invalid_character},
      {"0:", DecodeErrorKind::invalid_character},   {" 000", DecodeErrorKind::invalid_character},
  };
  for (const auto& c : cases) {
    auto r = from_hex(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
  }
}

// RFC 4648 section 10 test vectors.
TEST(Base64, Rfc4648Vectors) {
  struct Case {
    const char* plain;
    const char* standard;
    const char* url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    const Bytes plain = bytes_of(c.plain);
    EXPECT_EQ(to_base64(plain), c.standard);
    EXPECT_EQ(to_base64url(plain), c.url);
    EXPECT_EQ(from_base64(c.standard), plain) << c.standard;
    EXPECT_EQ(from_base64url(c.url), plain) << c.url;
  }
}

TEST(Base64, AlphabetsDiffer) {
  const Bytes data = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(to_base64(data), "+/+/");
  EXPECT_EQ(to_base64url(data), "-_-_");
  EXPECT_FALSE(from_base64("-_-_"));
  EXPECT_FALSE(from_base64url("+/+/"));
}

TEST(Base64, RoundTripsEveryLength) {
  Bytes data;
  for (int n = 0; n < 70; ++n) {
    EXPECT_EQ(from_base64(to_base64(data)), data);
    EXPECT_EQ(from_base64url(to_base64url(data)), data);
    data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
}

TEST(Base64, RejectsMalformed) {
  struct Case {
    const char* text;
    bool url;
    DecodeErrorKind kind;
  } cases[] = {
      {"Zg", false, DecodeErrorKind::invalid_length},  // padding missing
      {"Zg=", false, DecodeErrorKind::invalid_length},
      {"Zg===", false, DecodeErrorKind::invalid_length},
      {"Zg==Zg==", false, DecodeErrorKind::invalid_character},  // data after padding
      {"Zh==", false, DecodeErrorKind::invalid_character},      // stray bits in the last digit
      {"Zm9=", false, DecodeErrorKind::invalid_character},
      {"Zm9v\n", false, DecodeErrorKind::invalid_length},
      {"Zm 9", false, DecodeErrorKind::invalid_character},  // white space
      {"Zm9*", false, DecodeErrorKind::invalid_character},
      {"=Zm9", false, DecodeErrorKind::invalid_character},
      {"Zg==", true, DecodeErrorKind::invalid_character},  // no padding in url form
      {"Z", true, DecodeErrorKind::invalid_length},
      {"Zh", true, DecodeErrorKind::invalid_character},
      {"Zm9vY", true, DecodeErrorKind::invalid_length},
      {"Zm+v", true, DecodeErrorKind::invalid_character},
      {"Zm\x80v", false, DecodeErrorKind::invalid_character},
  };
  for (const auto& c : cases) {
    auto r = c.url ? from_base64url(c.text) : from_base64(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    EXPECT_EQ(r.error().message.find(c.text), std::string::npos) << "input leaked into error";
  }
  // every byte outside the alphabet is refused, in either form
  const std::string_view standard =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string_view url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    std::string text = std::string("Zm") + c + "v";
    EXPECT_EQ(from_base64(text).has_value(), standard.find(c) != std::string_view::npos) << b;
    EXPECT_EQ(from_base64url(text).has_value(), url.find(c) != std::string_view::npos) << b;
  }
  // a zero byte inside the text is not an end marker
  EXPECT_FALSE(from_base64(std::string_view("Zg==\0\0\0\0", 8)));
}

}  // namespace
}  // namespace orlind::util
