// Signed documents, server entries and detection settings: outside data, so
// every reader is fed hostile input too.
#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "net/detect/detect_config.h"
#include "net/endpoints/server_entry.h"
#include "net/endpoints/signed.h"
#include "util/encoding.h"

namespace orlind::net {
namespace {
using endpoints::SignedErrorKind;

std::vector<std::uint8_t> as_vec(std::string_view s) { return {s.begin(), s.end()}; }

struct Signer {
  crypto::Ed25519KeyPair key = crypto::Ed25519KeyPair::generate();
  std::string public_text() const { return util::to_base64(key.public_key()); }
  std::string document(std::string_view payload, std::string_view extra = "") const {
    auto sig = key.sign(util::as_bytes(payload));
    return "{\"payload\":\"" + util::to_base64(util::as_bytes(payload)) + "\",\"signature\":\"" +
           util::to_base64(sig) + "\"" + std::string(extra) + "}";
  }
};

TEST(VerifySigned, GoodDocumentGivesThePayload) {
  Signer s;
  const std::string payload = R"({"endpoints":[]})";
  auto out = endpoints::verify_signed(as_vec(s.document(payload, ",\"other\":[1,2]")),
                                      "  " + s.public_text() + "\n");
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(std::string(out->begin(), out->end()), payload);
  // White space after the document is fine.
  EXPECT_TRUE(endpoints::verify_signed(as_vec(s.document(payload) + " \n\t"), s.public_text()));
}

TEST(VerifySigned, RefusesEverythingElse) {
  Signer s;
  Signer other;
  const std::string payload = "release 1";
  const std::string good = s.document(payload);
  std::string tampered = good;
  tampered[13] = tampered[13] == 'A' ? 'B' : 'A';
  const std::string sig = util::to_base64(s.key.sign(util::as_bytes(payload)));
  const std::string p64 = util::to_base64(util::as_bytes(payload));
  struct Case {
    const char* what;
    std::string doc;
    std::string key;
    SignedErrorKind kind;
  } cases[] = {
      {"tampered payload", tampered, s.public_text(), SignedErrorKind::bad_signature},
      {"other key", good, other.public_text(), SignedErrorKind::bad_signature},
      {"text after the document", good + " x", s.public_text(), SignedErrorKind::bad_document},
      {"second document", good + good, s.public_text(), SignedErrorKind::bad_document},
      {"array form", "[\"" + p64 + "\",\"" + sig + "\"]", s.public_text(), SignedErrorKind::bad_document},
      {"repeated key", "{\"payload\":\"" + p64 + "\",\"payload\":\"" + p64 + "\",\"signature\":\"" + sig + "\"}",
       s.public_text(), SignedErrorKind::bad_document},
      {"missing signature", "{\"payload\":\"" + p64 + "\"}", s.public_text(), SignedErrorKind::bad_document},
      {"signature not text", "{\"payload\":\"" + p64 + "\",\"signature\":64}", s.public_text(),
       SignedErrorKind::bad_document},
      {"not json", "payload=1", s.public_text(), SignedErrorKind::bad_document},
      {"empty", "", s.public_text(), SignedErrorKind::bad_document},
      {"payload not base64", "{\"payload\":\"***\",\"signature\":\"" + sig + "\"}", s.public_text(),
       SignedErrorKind::bad_encoding},
      {"url-safe base64", "{\"payload\":\"" + p64 + "\",\"signature\":\"" +
                               util::to_base64url(s.key.sign(util::as_bytes(payload))) + "\"}",
       s.public_text(), SignedErrorKind::bad_encoding},
      {"short signature", "{\"payload\":\"" + p64 + "\",\"signature\":\"" + util::to_base64(std::vector<std::uint8_t>(63, 1)) + "\"}",
       s.public_text(), SignedErrorKind::bad_signature},
      {"key not base64", good, "not a key!", SignedErrorKind::bad_key},
      {"short key", good, util::to_base64(std::vector<std::uint8_t>(31, 9)), SignedErrorKind::bad_key},
      {"small-order key", good, util::to_base64(std::vector<std::uint8_t>(32, 0)), SignedErrorKind::bad_key},
      {"empty key", good, "", SignedErrorKind::bad_key},
  };
  for (const auto& c : cases) {
    auto out = endpoints::verify_signed(as_vec(c.doc), c.key);
    ASSERT_FALSE(out) << c.what;
    EXPECT_EQ(out.error().kind, c.kind) << c.what << ": " << out.error().message;
  }
}

TEST(ServerEntry, GoldenWriteAndReadBack) {
  endpoints::ServerEntry full;
  full.url = "https://edge.example";
  full.ips = {"192.0.2.1", "2001:db8::1"};
  full.sni = "cdn.example";
  full.host = "edge.example";
  full.ws_path = "/e/v1/ws";
  full.kind = "relay";
  full.country = "NL";
  full.expires = 1900000000;
  full.weight = -3;
  full.port = 8443;
  full.ports = {443, 8443};
  const std::string golden =
      R"({"url":"https://edge.example","ips":["192.0.2.1","2001:db8::1"],"sni":"cdn.example",)"
      R"("host":"edge.example","ws_path":"/e/v1/ws","kind":"relay","country":"NL",)"
      R"("expires":1900000000,"weight":-3,"port":8443,"ports":[443,8443]})";
  EXPECT_EQ(full.to_json(), golden);
  EXPECT_EQ(endpoints::ServerEntry::from_json(golden), full);

  endpoints::ServerEntry bare;
  bare.url = "https://a";
  EXPECT_EQ(bare.to_json(), R"({"url":"https://a"})");
}

TEST(ServerEntry, ReadingIsLenientWhereAllowed) {
  auto any_order = endpoints::ServerEntry::from_json(
      R"( {"port":1,"future":{"x":[1,2,{}]},"url":"u","country":null,"ips":[]} )");
  ASSERT_TRUE(any_order);
  EXPECT_EQ(any_order->url, "u");
  EXPECT_EQ(any_order->port, 1);
  EXPECT_FALSE(any_order->country);

  auto positional = endpoints::ServerEntry::from_json(R"(["u",["1.2.3.4"],"s",null,null,"k"])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->ips, std::vector<std::string>{"1.2.3.4"});
  EXPECT_EQ(positional->sni, "s");
  EXPECT_FALSE(positional->host);
  EXPECT_EQ(positional->kind, "k");

  auto list = endpoints::server_entries_from_json(R"([{"url":"a"},["b"]])");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(endpoints::server_entries_to_json(*list), R"([{"url":"a"},{"url":"b"}])");
  EXPECT_EQ(endpoints::server_entries_to_json({}), "[]");
}

TEST(ServerEntry, RejectionTable) {
  const char* bad[] = {
      "",
      "null",
      "\"https://a\"",
      "{}",
      R"({"ips":["1.2.3.4"]})",
      R"({"url":"a","url":"b"})",
      R"({"url":"a","port":1,"port":1})",
      R"({"url":1})",
      R"({"url":null})",
      R"({"url":"a","ips":"1.2.3.4"})",
      R"({"url":"a","ips":[1]})",
      R"({"url":"a","port":65536})",
      R"({"url":"a","port":-1})",
      R"({"url":"a","port":80.5})",
      R"({"url":"a","port":"80"})",
      R"({"url":"a","ports":[443,70000]})",
      R"({"url":"a","expires":1e3})",
      R"({"url":"a","expires":9223372036854775808})",
      R"({"url":"a","weight":true})",
      R"({"url":"a","sni":["x"]})",
      R"({"url":"a"} {"url":"b"})",
      R"({"url":"a"},)",
      R"({"url":"a")",
      R"({"url":"a\u0000"x})",
      R"(["a",[],null,null,null,null,null,null,null,null,[],"extra"])",
      R"([])",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(endpoints::ServerEntry::from_json(text)) << text;
  }
  EXPECT_FALSE(endpoints::server_entries_from_json(R"({"url":"a"})"));
  EXPECT_FALSE(endpoints::server_entries_from_json(R"([{"url":"a"}] x)"));
  EXPECT_FALSE(endpoints::server_entries_from_json(R"([{"url":"a"},{}])"));
  // Deep nesting in an ignored key is refused, not recursed into without end.
  std::string deep = R"({"url":"a","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(endpoints::ServerEntry::from_json(deep));
}

TEST(DetectConfig, DefaultsWriterAndRejections) {
  auto empty = detect::DetectConfig::from_json("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, detect::DetectConfig{});
  EXPECT_EQ(empty->to_json(), R"({"control_home":[],"control_foreign":[],"neutral_sni":"","stun":[]})");

  auto full = detect::DetectConfig::from_json(
      R"({"stun":["stun.example:3478"],"neutral_sni":"n.example","x":1,"control_home":["a.example"],"control_foreign":["b.example","c.example"]})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->to_json(),
            R"({"control_home":["a.example"],"control_foreign":["b.example","c.example"],"neutral_sni":"n.example","stun":["stun.example:3478"]})");

  for (const char* text : {"", "[]", "null", R"({"stun":[],"stun":[]})", R"({"neutral_sni":null})",
                           R"({"control_home":"a"})", R"({} {})", R"({"stun":[1]})"}) {
    EXPECT_FALSE(detect::DetectConfig::from_json(text)) << text;
  }
}

}  // namespace
}  // namespace orlind::net
