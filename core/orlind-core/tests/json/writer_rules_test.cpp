// The writing rules of the strict record codec and the round trip.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/records.h"

namespace orlind::json::test {
namespace {

// A failed write is reported here with its error text. The empty string returned in that case
// matches no expected document, so the comparison in the caller fails as well and the test goes on
// with its next case.
std::string write(const auto& v) {
  auto text = to_json(v);
  EXPECT_TRUE(text) << text.error().text();
  return text.value_or("");
}

// The cases fix which members may be left out. Message writes peer and text even when they are
// empty and drops unset optionals, empty viewed_by and variants lists and a false quote_expired.
// Variant keeps blob_id, size, width and key at their empty values, but drops an unset source_path
// or uploaded_at_ms and a false shared_blob.
TEST(JsonWriter, FieldOrderAndOmission) {
  struct Case {
    Message message;
    const char* json;
  } cases[] = {
      {{.peer = "a", .text = ""}, R"({"peer":"a","text":""})"},
      {{.peer = "a", .text = "hi", .quote = Quote{"q", true, std::nullopt}},
       R"({"peer":"a","text":"hi","quote":{"text":"q","outgoing":true}})"},
      {{.peer = "g:1",
        .text = "x",
        .view_window_s = 10,
        .viewed_by = {"u1", "u2"},
        .quote_expired = true},
       R"({"peer":"g:1","text":"x","view_window_s":10,"viewed_by":["u1","u2"],"quote_expired":true})"},
      // optional members set to empty values are still written
      {{.peer = "a", .text = "", .speak = "", .unsupported = std::vector<std::uint8_t>{}},
       R"({"peer":"a","text":"","speak":"","unsupported":[]})"},
      {{.peer = "a",
        .text = "",
        .closes_at_ms = -5,
        .unsupported = std::vector<std::uint8_t>{0, 127, 255}},
       R"({"peer":"a","text":"","closes_at_ms":-5,"unsupported":[0,127,255]})"},
      {{.peer = "a",
        .text = "",
        .variants = {Variant{.quality = Quality::hd, .size = 18446744073709551615u, .key = {1, 2}},
                     Variant{.quality = Quality::low,
                             .blob_id = "b",
                             .key = {},
                             .source_path = "/p",
                             .uploaded_at_ms = 9,
                             .shared_blob = true}}},
       R"({"peer":"a","text":"","variants":[)"
       R"({"quality":"Hd","blob_id":"","size":18446744073709551615,"width":0,"key":[1,2]},)"
       R"({"quality":"Low","blob_id":"b","size":0,"width":0,"key":[],"source_path":"/p","uploaded_at_ms":9,"shared_blob":true}]})"},
  };
  // The size 18446744073709551615 in one case is the largest 64-bit unsigned value. A detour
  // through double on either side would round it, and the comparisons below would fail.
  for (const auto& c : cases) {
    EXPECT_EQ(write(c.message), c.json);
    // and back: the same record, and the same bytes when written again
    auto back = from_json<Message>(c.json);
    // This has to be an ASSERT, because the next lines dereference the result and a failed read
    // holds no record.
    ASSERT_TRUE(back) << c.json << ": " << back.error().text();
    EXPECT_EQ(*back, c.message) << c.json;
    EXPECT_EQ(write(*back), c.json);
  }
}

// Unlike the optional members of Message, an unset worked_at_ms keeps its key and is written as
// null, while an unset path and an empty detected list disappear from the text.
TEST(JsonWriter, NullWhenUnset) {
  EXPECT_EQ(write(NetPath{.network = "home"}), R"({"network":"home","worked_at_ms":null})");
  EXPECT_EQ(write(NetPath{.network = "w", .path = "p", .worked_at_ms = 5, .detected = {"offline"}}),
            R"({"network":"w","path":"p","worked_at_ms":5,"detected":["offline"]})");
  // The explicit null must read back as unset, so the record equals one built from the network
  // alone.
  auto back = from_json<NetPath>(R"({"network":"home","worked_at_ms":null})");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, NetPath{.network = "home"});
}

// Quotes, backslashes and bytes below 0x20 are escaped, with the short form where JSON has one and
// four lower-case hex digits otherwise. The slash, 0x7f and valid multi-byte characters go through
// unchanged.
TEST(JsonWriter, TextEscaping) {
  struct Case {
    // The input is a string_view because one case starts with a zero byte; its explicit length of
    // 3 keeps the bytes that a C string would lose.
    std::string_view text;
    const char* json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      {"ab\"cd\\e\nf\xC3\xA9gh", "\"ab\\\"cd\\\\e\\nf\xC3\xA9gh\""},
      // plain runs between characters that are escaped or checked
      {"ab\"cd\\ef\ngh\xC3\xA9ij\x01kl", R"("ab\"cd\\ef\ngh)"
                                         "\xC3\xA9"
                                         R"(ij\u0001kl")"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      // invalid UTF-8 cannot be written as it is: it becomes U+FFFD, so the document reads back
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // Replacement works byte by byte for the surrogate case: ED may not be followed by A0, so ED, A0
  // and 80 are each rejected and three U+FFFD come out, where the single FF gives one.
  for (const auto& c : cases) {
    auto json = to_json(std::string(c.text));
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, c.json) << testing::PrintToString(c.text);
    // Only the success of the read is checked, since the cases with replaced bytes cannot give
    // their original text back.
    EXPECT_TRUE(from_json<std::string>(*json)) << *json;
  }
  auto back = from_json<std::string>(R"("\"\\\b\t\n\f\r\u0000\u001f/)"
                                     "\x7f\"");
  ASSERT_TRUE(back);
  // The length 11 is needed because the text holds a zero byte in the middle, where a plain
  // literal would end.
  EXPECT_EQ(*back, std::string("\"\\\b\t\n\f\r\0\x1f/\x7f", 11));
}

// Each number is written with the fewest digits that read back to the same value at the member's
// own width. The float 0.1f therefore becomes 0.1, not the longer digits it would have after
// widening to double.
TEST(JsonWriter, FloatsInShortestRoundTripForm) {
  struct Case {
    Location loc;
    const char* json;
  } cases[] = {
      {{0.1, -0.0, 0.1f, ""}, R"({"lat":0.1,"lon":-0,"accuracy_m":0.1,"title":""})"},
      {{52.520008, 13.404954, 12.5f, "x"},
       R"({"lat":52.520008,"lon":13.404954,"accuracy_m":12.5,"title":"x"})"},
      {{1e300, 5e-324, 3.4028235e38f, ""},
       R"({"lat":1e+300,"lon":5e-324,"accuracy_m":3.4028235e+38,"title":""})"},
      {{-90, 180, 0, ""}, R"({"lat":-90,"lon":180,"accuracy_m":0,"title":""})"},
      {{1.0 / 3, 2.0 / 3, 1.0f / 3, ""},
       R"({"lat":0.3333333333333333,"lon":0.6666666666666666,"accuracy_m":0.33333334,"title":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write(c.loc), c.json);
    auto back = from_json<Location>(c.json);
    ASSERT_TRUE(back) << c.json;
    EXPECT_EQ(*back, c.loc) << c.json;
    // Negative zero compares equal to zero, so the comparison above would not notice a lost sign;
    // signbit does.
    EXPECT_EQ(std::signbit(back->lon), std::signbit(c.loc.lon));
  }
  // Reading takes any number form; tiny values become zero, huge ones fail.
  auto read = [](const std::string& tail) { return from_json<Location>(R"({"lat":)" + tail); };
  // The tail begins with the value of lat and closes the object itself. Here lat is a plain
  // integer and lon has an upper-case exponent.
  EXPECT_EQ(read(R"(5,"lon":1E2})").value().lon, 100.0);
  // 1e-400 lies below 5e-324, the smallest double above zero, so it underflows to zero instead of
  // failing.
  EXPECT_EQ(read(R"(1e-400,"lon":-1e-400})").value().lat, 0.0);
  EXPECT_EQ(read(R"(1e400,"lon":0})").error().kind, ErrorKind::out_of_range);
  EXPECT_EQ(read(R"(-1e400,"lon":0})").error().kind, ErrorKind::out_of_range);
  // 1e39 fits a double but not a float, so the range has to be checked against the type of the
  // member.
  EXPECT_EQ(read(R"(0,"lon":0,"accuracy_m":1e39})").error().kind, ErrorKind::out_of_range);
  EXPECT_EQ(read(R"(0,"lon":0,"accuracy_m":1e-50})").value().accuracy_m, 0.0f);
  // just above the largest float rounds down to it; from the midpoint on it would be infinite
  EXPECT_EQ(read(R"(0,"lon":0,"accuracy_m":-3.402823567e38})").value().accuracy_m,
            -std::numeric_limits<float>::max());
  // The midpoint between the largest float and the next step, 2^128, is about 3.40282357e38. The
  // value 3.402823567e38 above is still under it, while 3.4028236e38 is past it.
  EXPECT_EQ(read(R"(0,"lon":0,"accuracy_m":3.4028236e38})").error().kind, ErrorKind::out_of_range);
  // A quoted number is well-formed JSON of the wrong type. The three forms after it are no JSON
  // values at all, so they fail as syntax.
  EXPECT_EQ(read(R"("1","lon":0})").error().kind, ErrorKind::wrong_type);
  EXPECT_EQ(read(R"(1.,"lon":0})").error().kind, ErrorKind::syntax);
  EXPECT_EQ(read(R"(.5,"lon":0})").error().kind, ErrorKind::syntax);
  EXPECT_EQ(read(R"(NaN,"lon":0})").error().kind, ErrorKind::syntax);
}

// JSON has no notation for NaN or infinity, so the writer has to return an error. The cases put
// such values in both double members and in the float.
TEST(JsonWriter, RefusesNonFiniteNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (Location loc : {Location{nan, 0, 0, ""}, Location{0, inf, 0, ""}, Location{0, -inf, 0, ""},
                       Location{0, 0, std::numeric_limits<float>::infinity(), ""}}) {
    auto json = to_json(loc);
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().kind, ErrorKind::not_finite);
  }
  // An error deep inside a nested member must fail the whole outer record.
  Message m{.peer = "a", .text = "", .location = Location{nan, 0, 0, ""}};
  EXPECT_EQ(to_json(m).error().kind, ErrorKind::not_finite);
}

TEST(JsonWriter, EnumValueWithoutNameIsRefused) {
  // The cast makes a Quality value without a name, which has no text form to write.
  Variant v{.quality = static_cast<Quality>(9)};
  auto json = to_json(v);
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().kind, ErrorKind::unknown_variant);
}

TEST(JsonWriter, MembersInlineInAnotherObject) {
  Writer w;
  w.begin_object();
  w.key("t");
  w.string("msg");
  // write_members adds the members without braces of their own, so those of Quote land between t
  // and n in the open object, with the commas still right on both sides.
  write_members(w, Quote{"q", false, "bob"});
  w.key("n");
  w.integer(1);
  w.end_object();
  EXPECT_EQ(std::move(w).finish(),
            R"({"t":"msg","text":"q","outgoing":false,"author":"bob","n":1})");
}

TEST(JsonWriter, ByteArraysAsTheirValues) {
  // Every byte value, empty and one-element arrays, at the start and after other elements.
  std::vector<std::uint8_t> all(256);
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // The mixed array steps between one, two and three digits in an order that does not grow, and
  // the last one covers all 256 values.
  for (const auto& bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0},
                            std::vector<std::uint8_t>{255, 10, 9, 100, 99}, all}) {
    // Both writers produce the same document, one through byte_array and the other number by
    // number, so the slow path serves as the expected result.
    Writer fast, slow;
    for (Writer* w : {&fast, &slow}) {
      w->begin_array();
      // The leading [7] makes the tested array a later element that needs a comma before it, and
      // the 1 added at the end needs one after it. An empty input gives [[7],[],1].
      w->byte_array(std::vector<std::uint8_t>{7});
    }
    fast.byte_array(bytes);
    slow.begin_array();
    for (const auto b : bytes) slow.integer(b);
    slow.end_array();
    for (Writer* w : {&fast, &slow}) {
      w->integer(1);
      w->end_array();
    }
    const auto text = std::move(fast).finish();
    const auto expected = std::move(slow).finish();
    ASSERT_TRUE(text && expected);
    EXPECT_EQ(*text, *expected);
    // Two writers that share a mistake would still agree, so the beginning is also compared with a
    // literal.
    EXPECT_TRUE(text->starts_with("[[7],[")) << *text;
  }
}

}  // namespace
}  // namespace orlind::json::test
