// DNS-over-HTTPS: the wire codec against known bytes and hostile answers, and
// lookups against a resolver the test runs on 127.0.0.1.
#include <gtest/gtest.h>

#include "net/fixtures.h"
#include "net/config.h"
#include "net/doh/dns_message.h"
#include "net/doh/doh_resolve.h"
#include "util/encoding.h"

namespace orlind::net {
namespace {
using namespace testing;
using Bytes = std::vector<std::uint8_t>;

IpAddress ip(const char* t) {
  return *orlind::net::IpAddress::parse(t);
}

// An answer to `query` carrying the given records (type, rdata).
Bytes answer(const Bytes& query, const std::vector<std::pair<std::uint16_t, Bytes>>& records,
             std::uint16_t flags = 0x8180) {
  Bytes out(query.begin(), query.end());
  out[2] = static_cast<std::uint8_t>(flags >> 8);
  out[3] = static_cast<std::uint8_t>(flags);
  out[6] = 0;
  out[7] = static_cast<std::uint8_t>(records.size());
  for (const auto& [type, rdata] : records) {
    Bytes rr = {0xC0, 0x0C, static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
                0, 1, 0, 0, 0x0E, 0x10, 0, static_cast<std::uint8_t>(rdata.size())};
    rr.insert(rr.end(), rdata.begin(), rdata.end());
    out.insert(out.end(), rr.begin(), rr.end());
  }
  return out;
}

TEST(DnsMessage, QueryMatchesTheKnownForm) {
  // The GET example of RFC 8484 section 4.1.1.
  EXPECT_EQ(util::to_base64url(doh::build_query("www.example.com", doh::kTypeA)),
            "AAABAAABAAAAAAAAA3d3dwdleGFtcGxlA2NvbQAAAQAB");
  EXPECT_EQ(doh::build_query("www.example.com.", doh::kTypeA),
            doh::build_query("www.example.com", doh::kTypeA));
  const Bytes aaaa = doh::build_query("a.b", doh::kTypeAAAA);
  EXPECT_EQ(aaaa, (Bytes{0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 'a', 1, 'b', 0, 0, 28, 0, 1}));
}

TEST(DnsMessage, NameRules) {
  for (const char* good : {"example.com", "a", "x_y.example.", "a-b.c-d.e"}) {
    EXPECT_TRUE(doh::name_ok(good)) << good;
  }
  const std::string long_label(64, 'a');
  const std::string long_name = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(63, 'd');
  for (std::string bad : {std::string(""), std::string("."), std::string("a..b"), std::string(".a"),
                          std::string("exa mple.com"), std::string("a/b"), long_label, long_name,
                          std::string("192.0.2.1"), std::string("::1"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(doh::name_ok(bad)) << bad;
  }
}

TEST(DnsMessage, OnlyPublicNamesGoToAPublicResolver) {
  for (const char* name : {"chat.example", "x_y.example.", "a.b", "localhost.example", "local.example",
                           "1.2.3.example", "0x1.example", "internal-host.example", "onion.example",
                           "test.example", "home.example", "corp.example", "mytest.example", "lan.party"}) {
    EXPECT_TRUE(doh::public_name(name)) << name;
  }
  for (const char* name : {"localhost", "LOCALHOST.", "api.localhost", "printer.local", "router",
                           "nas.home.arpa", "db.internal", "127.1", "10.0.0.1", "0x7f.1", "0x7f000001",
                           "::1", "bad name", "abcdefghij234567.onion", "SVC.ONION.", "api.test",
                           "x.invalid", "nas.lan", "router.home", "mail.corp", "wiki.intranet",
                           "a.b.corp."}) {
    EXPECT_FALSE(doh::public_name(name)) << name;
  }
}

TEST(DnsMessage, ReadsAddressesAndSkipsOtherRecords) {
  const Bytes q4 = doh::build_query("chat.example", doh::kTypeA);
  auto got = doh::parse_answer(answer(q4, {{5, {3, 'f', 'o', 'o', 0xC0, 0x0C}}, {1, {127, 0, 0, 7}}, {1, {127, 0, 0, 8}}}),
                               "Chat.Example.", doh::kTypeA);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (std::vector<IpAddress>{ip("127.0.0.7"), ip("127.0.0.8")}));

  const Bytes q6 = doh::build_query("chat.example", doh::kTypeAAAA);
  Bytes one(16, 0);
  one[15] = 1;
  auto six = doh::parse_answer(answer(q6, {{28, one}}), "chat.example", doh::kTypeAAAA);
  ASSERT_TRUE(six);
  EXPECT_EQ(*six, std::vector<IpAddress>{ip("::1")});

  // A name that does not exist answers with no address.
  auto nx = doh::parse_answer(answer(q4, {}, 0x8183), "chat.example", doh::kTypeA);
  ASSERT_TRUE(nx);
  EXPECT_TRUE(nx->empty());
}

TEST(DnsMessage, HostileAnswersAreErrors) {
  const Bytes q = doh::build_query("chat.example", doh::kTypeA);
  const Bytes good = answer(q, {{1, {127, 0, 0, 7}}});
  std::vector<std::pair<const char*, Bytes>> cases;
  cases.emplace_back("empty", Bytes{});
  cases.emplace_back("header only half", Bytes(good.begin(), good.begin() + 6));
  cases.emplace_back("the query itself", q);
  cases.emplace_back("server failure", answer(q, {}, 0x8182));
  cases.emplace_back("truncated flag", answer(q, {}, 0x8380));
  cases.emplace_back("cut in the record", Bytes(good.begin(), good.end() - 2));
  cases.emplace_back("other question", answer(doh::build_query("other.example", 1), {{1, {1, 2, 3, 4}}}));
  cases.emplace_back("other type", answer(doh::build_query("chat.example", 28), {}));
  cases.emplace_back("address of five bytes", answer(q, {{1, {1, 2, 3, 4, 5}}}));
  Bytes forward = good;
  forward[q.size()] = 0xC0;
  forward[q.size() + 1] = 0xFF;  // points ahead, past itself
  cases.emplace_back("forward pointer", forward);
  Bytes self = good;
  self[q.size()] = 0xC0;
  self[q.size() + 1] = static_cast<std::uint8_t>(q.size());  // points at itself
  cases.emplace_back("pointer loop", self);
  Bytes long_rd = good;
  long_rd[q.size() + 11] = 200;
  cases.emplace_back("record length past the end", long_rd);
  Bytes two_q = good;
  two_q[5] = 2;
  cases.emplace_back("two questions", two_q);
  Bytes label_bits = good;
  label_bits[12] = 0x80;
  cases.emplace_back("reserved label bits", label_bits);
  for (const auto& [what, msg] : cases) {
    EXPECT_FALSE(doh::parse_answer(msg, "chat.example", doh::kTypeA)) << what;
  }
}

// A resolver on 127.0.0.1 over TLS that answers each query with `respond`.
struct Resolver {
  strategy::DohCache cache;
  std::function<std::string(const Bytes& query)> respond;
  std::atomic<int> asked{0};
  std::unique_ptr<TestServer> server;

  explicit Resolver(std::function<std::string(const Bytes&)> r) : respond(std::move(r)) {
    trusted_ca();
    server = start_raw_server(good_identity(), [this](RawPeer& p, TestServer&) {
      const std::string head = p.read_head();
      ++asked;
      const auto at = head.find("dns=");
      Bytes query;
      if (at != std::string::npos) {
        auto end = head.find_first_of(" &", at);
        auto q = util::from_base64url(head.substr(at + 4, end - at - 4));
        if (q) query = *q;
      }
      p.write(respond(query));
    });
    config::set_doh_resolvers({{"localhost", "127.0.0.1", server->port()}});
  }
  ~Resolver() { config::set_doh_resolvers({}); }
};

std::string dns_reply(const Bytes& body, const char* type = "application/dns-message") {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body.begin(), body.end());
}

std::string addresses(const Bytes& q) {
  if (q.size() < 4) return "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
  const bool v6 = q[q.size() - 3] == 28;
  Bytes one(16, 0);
  one[15] = 1;
  return dns_reply(v6 ? answer(q, {{28, one}}) : answer(q, {{1, {127, 0, 0, 7}}}));
}

TEST(DohResolve, AnswersBothFamiliesAndSendsTheRightRequest) {
  Resolver r(addresses);
  auto got = strategy::doh_resolve("chat.example", r.cache);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (std::vector<IpAddress>{ip("127.0.0.7"), ip("::1")}));
  const auto heads = r.server->requests();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_TRUE(heads[0].starts_with("GET /dns-query?dns=" +
                                   util::to_base64url(doh::build_query("chat.example", 1)) + " HTTP/1.1\r\n"))
      << heads[0];
  EXPECT_NE(heads[0].find("Accept: application/dns-message\r\n"), std::string::npos);
}

TEST(DohResolve, FailureTexts) {
  {
    Resolver r([](const Bytes& q) { return dns_reply(answer(q, {})); });
    EXPECT_EQ(strategy::doh_resolve("empty.example", r.cache).error(), "doh: no address for empty.example");
  }
  {
    Resolver r([](const Bytes&) { return std::string("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n"); });
    EXPECT_EQ(strategy::doh_resolve("busy.example", r.cache).error(), "doh: HTTP 503");
  }
  {
    Resolver r([](const Bytes&) { return dns_reply(Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e'}); });
    auto got = strategy::doh_resolve("garbage.example", r.cache);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("doh: bad answer")) << got.error();
  }
  {
    Resolver r([](const Bytes& q) { return dns_reply(answer(q, {{1, {1, 2, 3, 4}}}), "text/html"); });
    auto got = strategy::doh_resolve("html.example", r.cache);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("doh: ")) << got.error();
  }
  {
    Resolver r(addresses);
    EXPECT_EQ(strategy::doh_resolve("bad name", r.cache).error(), "bad name: bad name");
    // Loopback, local and literal-looking names are never sent.
    for (const char* name : {"localhost", "chat.localhost", "printer.local", "router", "127.1"})
      EXPECT_EQ(strategy::doh_resolve(name, r.cache).error(), "doh: not a public name: " + std::string(name));
    EXPECT_EQ(r.asked.load(), 0);
  }
  config::set_doh_resolvers({});
  strategy::DohCache cache;
  EXPECT_EQ(strategy::doh_resolve("none.example", cache).error(), "doh: no resolver");
  config::set_doh_resolvers({{"localhost", "not an address", 443}});
  EXPECT_EQ(strategy::doh_resolve("none.example", cache).error(), "doh: no resolver");
  EXPECT_EQ(strategy::doh_skipped("x.example").error(), "doh: blocked on this network (detection)");
}

TEST(DohResolve, GoodAnswersAreCachedFor600Seconds) {
  Resolver r(addresses);
  util::ManualClock clock;
  ASSERT_TRUE(strategy::doh_resolve("cached.example", r.cache, clock));
  EXPECT_EQ(r.asked.load(), 2);
  clock.advance(599s);
  auto again = strategy::doh_resolve("CACHED.example.", r.cache, clock);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 2u);
  EXPECT_EQ(r.asked.load(), 2);
  // Another messenger's cache has not seen the answer: it asks for itself.
  strategy::DohCache other;
  ASSERT_TRUE(strategy::doh_resolve("cached.example", other, clock));
  EXPECT_EQ(r.asked.load(), 4);
  clock.advance(1s);
  ASSERT_TRUE(strategy::doh_resolve("cached.example", r.cache, clock));
  EXPECT_EQ(r.asked.load(), 6);
  r.cache.clear();
  ASSERT_TRUE(strategy::doh_resolve("cached.example", r.cache, clock));
  EXPECT_EQ(r.asked.load(), 8);
}

TEST(DohResolve, FailuresAreNotCached) {
  std::atomic<bool> fail{true};
  Resolver r([&](const Bytes& q) {
    return fail ? std::string("HTTP/1.1 500 No\r\nContent-Length: 0\r\n\r\n") : addresses(q);
  });
  util::ManualClock clock;
  EXPECT_FALSE(strategy::doh_resolve("later.example", r.cache, clock));
  fail = false;
  EXPECT_TRUE(strategy::doh_resolve("later.example", r.cache, clock));
}

}  // namespace
}  // namespace orlind::net
