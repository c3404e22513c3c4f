#include "util/utf8.h"

#include <gtest/gtest.h>

namespace orlind::util {
namespace {

TEST(Utf8, Validation) {
  struct Case {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},                   // é
      {"\xE2\x82\xAC", true},               // €
      {"\xF0\x9F\x98\x80", true},           // 😀
      {"\xF4\x8F\xBF\xBF", true},           // U+10FFFF
      {std::string_view("a\0b", 3), true},  // NUL is a character
      {"\xC0\xAF", false},                  // overlong "/"
      {"\xE0\x80\xAF", false},              // overlong
      {"\xED\xA0\x80", false},              // surrogate
      {"\xF4\x90\x80\x80", false},          // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xC3", false},  // truncated
      {"\xE2\x82", false},
      {"\x80", false},  // lone continuation
      {"\xFF", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8, CountAndCutByCharacter) {
  struct Case {
    std::string_view text;
    std::size_t max;
    std::string_view cut;
    std::size_t count;
  } cases[] = {
      {"hello", 3, "hel", 5},
      {"hello", 5, "hello", 5},
      {"hello", 10, "hello", 5},
      {"", 4, "", 0},
      {"h\xC3\xA9llo", 2, "h\xC3\xA9", 5},
      {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC", 2},
      {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80", 2},
      {"abc", 0, "", 3},
      // an invalid byte counts as one character and is never joined to a neighbour
      {"a\xFF\xC3\xA9", 2, "a\xFF", 3},
      {"\xE2\x82"
       "b",
       1, "\xE2", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_chars(c.text, c.max), c.cut) << testing::PrintToString(c.text);
    EXPECT_EQ(count_chars(c.text), c.count) << testing::PrintToString(c.text);
  }
}

TEST(Utf8, CutBytesStopsAtCharacterBoundary) {
  EXPECT_EQ(cut_bytes("abcdef", 4), "abcd");
  EXPECT_EQ(cut_bytes("ab\xE2\x82\xAC", 4), "ab");
  EXPECT_EQ(cut_bytes("ab\xE2\x82\xAC", 5), "ab\xE2\x82\xAC");
  EXPECT_EQ(cut_bytes("\xF0\x9F\x98\x80", 3), "");
  EXPECT_EQ(cut_bytes("abc", 0), "");
}

TEST(Utf8, LossyRepair) {
  EXPECT_EQ(to_valid_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(to_valid_utf8("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8(to_valid_utf8("\xC3\xE2\x82\xF0")));
  std::string out;
  append_utf8(out, 0x1F600);
  append_utf8(out, 0xD800);
  EXPECT_EQ(out, "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},  // NO-BREAK SPACE, IDEOGRAPHIC SPACE
      {"\xE2\x80\x83x\xE2\x80\xA9", "x"},    // EM SPACE, PARAGRAPH SEPARATOR
      {"\xC2\x85x\xE1\x9A\x80", "x"},        // NEL, OGHAM SPACE MARK
      {"\xE2\x80\x8Bx\xE2\x80\x8B",
       "\xE2\x80\x8Bx\xE2\x80\x8B"},       // ZERO WIDTH SPACE is not White_Space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // nor is the BOM
      {"   ", ""},
      {"", ""},
      {" \xFF ", "\xFF"},
      {"x\xA0", "x\xA0"},  // a lone byte, not U+00A0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << testing::PrintToString(c.text);
  }
  EXPECT_TRUE(is_blank(" \xE2\x80\x82\t"));
  EXPECT_FALSE(is_blank(" . "));
}

}  // namespace
}  // namespace orlind::util
