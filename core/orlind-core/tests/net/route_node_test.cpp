// Node entries of route records: what a valid entry yields, entries of another format
// version skipped, and malformed or hostile entries refused.
#include <gtest/gtest.h>

#include "net/routes/node_entry.h"

namespace orlind::net::routes {
namespace {

using Bytes = std::vector<std::uint8_t>;
// The bytes 0x01 to 0x04 show that the hex text keeps leading zeros, and 0xab and 0xff that high
// bytes are not read as negative.
constexpr std::array<std::uint8_t, 6> kHandle = {0xab, 0x01, 0x02, 0x03, 0x04, 0xff};

// The tests below patch this entry by offset: version at 0, flags at 11, address family at 12,
// port at 17 and 18, name length at 19 and the name from 20.
Bytes good() {
  return encode_node(kHandle, 1'900'000'000, true, "192.0.2.7", 8443, "node.example", "");
}

TEST(RouteNode, AValidEntryGivesItsServerEntry) {
  // The empty path in good() becomes the default /v1/ws, and the true flag gives an https URL. The
  // name serves both as URL host and as SNI.
  auto parsed = parse_node(good());
  ASSERT_TRUE(std::holds_alternative<PushedNode>(parsed));
  const auto& n = std::get<PushedNode>(parsed);
  EXPECT_EQ(n.handle, kHandle);
  EXPECT_EQ(hex(n.handle), "ab01020304ff");
  EXPECT_EQ(n.expires, 1'900'000'000u);
  EXPECT_EQ(n.entry.url, "https://node.example:8443");
  EXPECT_EQ(n.entry.ips, std::vector<std::string>{"192.0.2.7"});
  EXPECT_EQ(n.entry.sni, "node.example");
  EXPECT_EQ(n.entry.port, 8443);
  EXPECT_EQ(n.entry.ws_path, "/v1/ws");

  // Without a name the address stands in the URL; an IPv6 one in brackets.
  auto bare = parse_node(encode_node(kHandle, 5, false, "2001:db8::1", 80, "", "/edge/v1/ws"));
  ASSERT_TRUE(std::holds_alternative<PushedNode>(bare));
  const auto& b = std::get<PushedNode>(bare).entry;
  EXPECT_EQ(b.url, "http://[2001:db8::1]:80");
  EXPECT_FALSE(b.sni);
  EXPECT_EQ(b.ws_path, "/edge/v1/ws");
}

TEST(RouteNode, OtherVersionsAreSkippedAndBrokenEntriesRefused) {
  Bytes future = good();
  // The version is judged before the rest: the extra byte below would make a version 1 entry
  // malformed, but here the entry is just skipped.
  future[0] = 2;
  future.push_back(0xee);  // a later format may be longer
  EXPECT_TRUE(std::holds_alternative<SkippedEntry>(parse_node(future)));

  // Changes one byte of a good entry, so that a single rule is broken.
  const auto with = [](std::size_t at, std::uint8_t v) {
    Bytes b = good();
    b[at] = v;
    return b;
  };
  Bytes trailing = good();
  trailing.push_back(0);
  Bytes cut = good();
  cut.pop_back();
  const Bytes name_past_end = with(19, 200);  // the name length byte after a v4 address
  const Bytes bad_name = encode_node(kHandle, 1, true, "192.0.2.7", 443, "bad_name.example", "");
  const Bytes dash_name = encode_node(kHandle, 1, true, "192.0.2.7", 443, "-x.example", "");
  const Bytes relative_path = encode_node(kHandle, 1, true, "192.0.2.7", 443, "n.example", "v1/ws");
  const Bytes query_path = encode_node(kHandle, 1, true, "192.0.2.7", 443, "n.example", "/ws?x=1");
  Bytes nul_name = good();
  // The name starts at byte 20, so this replaces its second letter. The length byte still fits,
  // and the content alone is wrong.
  nul_name[21] = 0;  // a byte inside "node.example"
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"version only", {1}},
      {"unknown flag", with(11, 2)},
      {"unknown family", with(12, 5)},
      {"port 0",
       [] {
         Bytes b = good();
         // Both bytes must go: 8443 is 0x20FB, and clearing one of them would leave 251 or 8192,
         // which are not zero.
         b[17] = 0;
         b[18] = 0;
         return b;
       }()},
      {"trailing byte", trailing},
      {"cut short", cut},
      {"name past the end", name_past_end},
      {"name with an underscore", bad_name},
      {"name starting with a dash", dash_name},
      {"name with a zero byte", nul_name},
      {"relative socket path", relative_path},
      {"socket path with a query", query_path},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(std::holds_alternative<MalformedEntry>(parse_node(c.data))) << c.what;
}

}  // namespace
}  // namespace orlind::net::routes
