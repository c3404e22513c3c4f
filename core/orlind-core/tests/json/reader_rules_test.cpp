// Every reading rule of the strict record codec, one table.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "json/records.h"
#include "util/expected.h"

namespace orlind::json::test {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::optional<ErrorKind> error;  // none: the read succeeds
};

std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto r = from_json<Message>(c.text);
    if (!c.error) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << (r ? "" : r.error().text());
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().kind, *c.error) << c.name << ": " << r.error().text();
    }
  }
}

TEST(JsonReader, ObjectRules) {
  run({
      {"minimal", R"({"peer":"a","text":""})", {}},
      {"any member order", R"({"text":"","peer":"a"})", {}},
      {"white space around", " \t\r\n{ \"peer\" : \"a\" ,\n\"text\":\"\" } \n", {}},
      {"repeated key", R"({"peer":"a","text":"x","text":"x"})", ErrorKind::repeated_key},
      {"repeated optional key", R"({"peer":"a","text":"","speak":null,"speak":"en"})",
       ErrorKind::repeated_key},
      {"repeated unknown key is skipped", R"({"peer":"a","x":1,"x":2,"text":""})", {}},
      {"missing required", R"({"text":""})", ErrorKind::missing_key},
      {"key differs in case", R"({"Peer":"a","text":""})", ErrorKind::missing_key},
      {"escaped key matches", R"({"pe\u0065r":"a","text":""})", {}},
      {"unknown key skipped", R"({"peer":"a","x":{"y":[1,{"z":null}],"w":"v"},"text":""})", {}},
      {"unknown key with bad value", R"({"peer":"a","x":[1,],"text":""})", ErrorKind::syntax},
      {"trailing text", R"({"peer":"a","text":""} x)", ErrorKind::trailing},
      {"second document", R"({"peer":"a","text":""}{})", ErrorKind::trailing},
      {"trailing comma", R"({"peer":"a","text":"",})", ErrorKind::syntax},
      {"unterminated", R"({"peer":"a","text":"")", ErrorKind::syntax},
      {"empty input", "", ErrorKind::syntax},
      {"single quotes", R"({'peer':'a','text':''})", ErrorKind::syntax},
      {"top level string", R"("peer")", ErrorKind::wrong_type},
      {"top level null", "null", ErrorKind::wrong_type},
      {"top level number", "5", ErrorKind::wrong_type},
  });
}

TEST(JsonReader, ValueRules) {
  run({
      {"null optional is absent", R"({"peer":"a","text":"","quote":null,"speak":null})", {}},
      {"null required", R"({"peer":null,"text":""})", ErrorKind::wrong_type},
      {"null defaulted", R"({"peer":"a","text":"","view_window_s":null})", ErrorKind::wrong_type},
      {"null list", R"({"peer":"a","text":"","viewed_by":null})", ErrorKind::wrong_type},
      {"number for text", R"({"peer":"a","text":5})", ErrorKind::wrong_type},
      {"text for integer", R"({"peer":"a","text":"","view_window_s":"1"})", ErrorKind::wrong_type},
      {"u32 max", R"({"peer":"a","text":"","view_window_s":4294967295})", {}},
      {"u32 over", R"({"peer":"a","text":"","view_window_s":4294967296})", ErrorKind::out_of_range},
      {"u32 negative", R"({"peer":"a","text":"","view_window_s":-1})", ErrorKind::out_of_range},
      {"u32 minus zero", R"({"peer":"a","text":"","view_window_s":-0})", ErrorKind::out_of_range},
      {"integer with fraction", R"({"peer":"a","text":"","view_window_s":1.0})",
       ErrorKind::wrong_type},
      {"integer with exponent", R"({"peer":"a","text":"","view_window_s":1e2})",
       ErrorKind::wrong_type},
      {"huge integer", R"({"peer":"a","text":"","view_window_s":)" + std::string(400, '9') + "}",
       ErrorKind::out_of_range},
      {"leading zero", R"({"peer":"a","text":"","view_window_s":01})", ErrorKind::syntax},
      {"plus sign", R"({"peer":"a","text":"","view_window_s":+1})", ErrorKind::syntax},
      {"i64 min", R"({"peer":"a","text":"","closes_at_ms":-9223372036854775808})", {}},
      {"i64 under", R"({"peer":"a","text":"","closes_at_ms":-9223372036854775809})",
       ErrorKind::out_of_range},
      {"bool as number", R"({"peer":"a","text":"","quote_expired":1})", ErrorKind::wrong_type},
      {"truncated literal", R"({"peer":"a","text":"","quote_expired":tru})", ErrorKind::syntax},
      {"bytes", R"({"peer":"a","text":"","unsupported":[0,1,255]})", {}},
      {"byte over 255", R"({"peer":"a","text":"","unsupported":[256]})", ErrorKind::out_of_range},
      {"negative byte", R"({"peer":"a","text":"","unsupported":[-1]})", ErrorKind::out_of_range},
      {"bytes as text", R"({"peer":"a","text":"","unsupported":"AAEC"})", ErrorKind::wrong_type},
      {"list of wrong elements", R"({"peer":"a","text":"","viewed_by":[1]})",
       ErrorKind::wrong_type},
      {"nested record wrong type", R"({"peer":"a","text":"","quote":"q"})", ErrorKind::wrong_type},
      {"nested record missing key", R"({"peer":"a","text":"","quote":{"text":""}})",
       ErrorKind::missing_key},
  });
}

TEST(JsonReader, StringRules) {
  run({
      {"escapes", R"({"peer":"\"\\\/\b\f\n\r\t\u00e9","text":""})", {}},
      {"surrogate pair", R"({"peer":"\ud83d\ude00","text":""})", {}},
      {"lone high surrogate", R"({"peer":"\ud83d","text":""})", ErrorKind::syntax},
      {"lone low surrogate", R"({"peer":"\ude00","text":""})", ErrorKind::syntax},
      {"high then non-low", R"({"peer":"\ud83d\u0041","text":""})", ErrorKind::syntax},
      {"bad escape", R"({"peer":"\x41","text":""})", ErrorKind::syntax},
      {"short unicode escape", R"({"peer":"\u00e","text":""})", ErrorKind::syntax},
      {"raw control character", "{\"peer\":\"a\nb\",\"text\":\"\"}", ErrorKind::syntax},
      {"raw UTF-8", "{\"peer\":\"\xC3\xA9\xF0\x9F\x98\x80\",\"text\":\"\"}", {}},
      {"invalid UTF-8", "{\"peer\":\"\xC3\",\"text\":\"\"}", ErrorKind::syntax},
      {"overlong UTF-8", "{\"peer\":\"\xC0\xAF\",\"text\":\"\"}", ErrorKind::syntax},
      {"invalid UTF-8 in skipped key", "{\"peer\":\"a\",\"\xFF\":1,\"text\":\"\"}",
       ErrorKind::syntax},
      {"unterminated string", R"({"peer":"a)", ErrorKind::syntax},
  });
  auto m = from_json<Message>(R"({"peer":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","text":""})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->peer, "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonReader, PositionalForm) {
  run({
      {"required fields only", R"(["a","hi"])", {}},
      {"too short for required", R"(["a"])", ErrorKind::invalid_length},
      {"empty array", "[]", ErrorKind::invalid_length},
      {"all fields", R"(["a","hi",null,[],0,[],false,null,null,null,null])", {}},
      {"one too many", R"(["a","hi",null,[],0,[],false,null,null,null,null,1])",
       ErrorKind::invalid_length},
      {"null for required", R"([null,"hi"])", ErrorKind::wrong_type},
      {"nested positional", R"({"peer":"a","text":"","quote":["t",true]})", {}},
      {"nested positional short", R"({"peer":"a","text":"","quote":["t"]})",
       ErrorKind::invalid_length},
      {"trailing comma", R"(["a","hi",])", ErrorKind::syntax},
  });
  auto m = from_json<Message>(R"(["a","hi",["q",false,"bob"],[],7])");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->peer, "a");
  EXPECT_EQ(m->text, "hi");
  EXPECT_EQ(m->quote, (Quote{"q", false, "bob"}));
  EXPECT_EQ(m->view_window_s, 7u);
  EXPECT_TRUE(m->viewed_by.empty());
}

TEST(JsonReader, EnumerationRules) {
  const std::string head = R"({"peer":"a","text":"","variants":[{"size":1,"key":[],"quality":)";
  run({
      {"name", head + R"("Hd"}]})", {}},
      {"name as unit object", head + R"({"Hd":null}}]})", {}},
      {"wrong case", head + R"("hd"}]})", ErrorKind::unknown_variant},
      {"unknown name", head + R"("HD"}]})", ErrorKind::unknown_variant},
      {"unknown unit object", head + R"({"Best":null}}]})", ErrorKind::unknown_variant},
      {"unit object with value", head + R"({"Hd":1}}]})", ErrorKind::wrong_type},
      {"unit object with two keys", head + R"({"Hd":null,"Low":null}}]})", ErrorKind::wrong_type},
      {"empty object", head + R"({}}]})", ErrorKind::wrong_type},
      {"ordinal", head + R"(2}]})", ErrorKind::wrong_type},
  });
  auto m = from_json<Message>(head + R"({"Original":null}}]})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->variants.at(0).quality, Quality::original);
}

TEST(JsonReader, HostileNesting) {
  const std::string pre = R"({"peer":"a","text":"","x":)";
  run({
      {"deep but allowed", pre + nested(100) + "}", {}},
      {"too deep", pre + nested(200) + "}", ErrorKind::too_deep},
      {"very deep unterminated", pre + std::string(100000, '['), ErrorKind::too_deep},
      {"deep objects",
       pre +
           [] {
             std::string s;
             for (int i = 0; i < 300; ++i) s += R"({"k":)";
             return s;
           }(),
       ErrorKind::too_deep},
      {"long flat array",
       pre + "[" +
           [] {
             std::string s = "0";
             for (int i = 0; i < 100000; ++i) s += ",0";
             return s;
           }() +
           "]}",
       {}},
  });
}

TEST(JsonReader, AbsentFieldsTakeDefaults) {
  auto m = from_json<Message>(R"({"peer":"a","text":"t","unknown":[1,2,3]})");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (Message{.peer = "a", .text = "t"}));
  // spelled out, the defaults read the same
  auto spelled = from_json<Message>(
      R"({"peer":"a","text":"t","variants":[],"view_window_s":0,"viewed_by":[],"quote_expired":false})");
  ASSERT_TRUE(spelled);
  EXPECT_EQ(*spelled, *m);
}

TEST(JsonReader, UnknownKeysCanBeHandedToTheCaller) {
  Reader r(R"({"t":"msg","peer":"a","n":7,"text":"x"})");
  Message m;
  std::vector<std::string> others;
  std::int64_t n = 0;
  auto res =
      read_record(r, m, [&](const std::string& key, Reader& rd) -> std::expected<void, Error> {
        others.push_back(key);
        if (key == "n") {
          auto v = rd.read_integer<std::int64_t>();
          ORLIND_TRY(v);
          n = *v;
          return {};
        }
        return rd.skip_value();
      });
  ASSERT_TRUE(res) << res.error().text();
  EXPECT_TRUE(r.finish());
  EXPECT_EQ(m.peer, "a");
  EXPECT_EQ(others, (std::vector<std::string>{"t", "n"}));
  EXPECT_EQ(n, 7);
}

TEST(JsonReader, ErrorsNameKeysButNotValues) {
  auto r = from_json<Message>(R"({"text":"secret words"})");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("\"peer\""), std::string::npos);
  EXPECT_EQ(r.error().text().find("secret"), std::string::npos);
  auto dup = from_json<Message>(R"({"peer":"a","text":"x","text":"secret"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "repeated key \"text\"");
  EXPECT_EQ(dup.error().offset, std::string_view(R"({"peer":"a","text":"x","text":)").size());
}

TEST(JsonReader, PlainValuesAtTopLevel) {
  EXPECT_EQ(from_json<std::vector<std::uint32_t>>(" [1, 2, 4294967295] "),
            (std::vector<std::uint32_t>{1, 2, 4294967295u}));
  EXPECT_FALSE(from_json<std::vector<std::uint32_t>>("[1,2] 3"));
  EXPECT_EQ(from_json<std::string>(R"("a")"), "a");
  auto none = from_json<std::optional<Quote>>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

// Byte strings take a quicker path; it must accept, refuse and report exactly as reading
// one element at a time does.
TEST(JsonReader, ByteArraysReadAsElementByElement) {
  auto one_by_one = [](std::string_view text) -> std::expected<std::vector<std::uint8_t>, Error> {
    Reader r(text);
    std::vector<std::uint8_t> out;
    ORLIND_TRY(r.begin_array());
    while (true) {
      auto more = r.next_element();
      ORLIND_TRY(more);
      if (!*more) break;
      auto e = r.read_integer<std::uint8_t>();
      ORLIND_TRY(e);
      out.push_back(*e);
    }
    ORLIND_TRY(r.finish());
    return out;
  };
  auto quick = [](std::string_view text) -> std::expected<std::vector<std::uint8_t>, Error> {
    Reader r(text);
    std::vector<std::uint8_t> out;
    ORLIND_TRY(r.read_byte_array(out));
    ORLIND_TRY(r.finish());
    return out;
  };
  const std::vector<std::string> texts = {
      "[]",
      "[0]",
      "[0,1,9,10,99,100,199,255]",
      " [ 7 ,\t8\n,\r9 ] ",
      "[255]",
      "[256]",
      "[999]",
      "[2555]",
      "[1000]",
      "[00]",
      "[01]",
      "[-0]",
      "[-1]",
      "[+1]",
      "[1.0]",
      "[1e2]",
      "[1E0]",
      "[1,]",
      "[,1]",
      "[1 2]",
      "[1",
      "[12",
      "[",
      "[1,2",
      "[\"1\"]",
      "[null]",
      "[[1]]",
      "[1]x",
      "{}",
      "1",
      "[18446744073709551616]",
      "[1]]",
      "[0x1]",
  };
  for (const auto& text : texts) {
    const auto want = one_by_one(text);
    const auto got = quick(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (want) {
      EXPECT_EQ(*got, *want) << text;
    } else {
      EXPECT_EQ(got.error().kind, want.error().kind) << text;
      EXPECT_EQ(got.error().offset, want.error().offset) << text;
      EXPECT_EQ(got.error().message, want.error().message) << text;
    }
  }
}

}  // namespace
}  // namespace orlind::json::test
