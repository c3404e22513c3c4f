// The signed server list and probe list: the entry filter and order, and the
// fetch over loopback servers with documents signed in the test, hostile ones
// included. A refused document must leave the dialling hints as they were.
#include "net/endpoints/server_list.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "crypto/ed25519.h"
#include "net/fixtures.h"
#include "net/routes/registry.h"
#include "net/strategy/hints.h"
#include "util/encoding.h"

namespace orlind::net::endpoints {
namespace {
using namespace net::testing;

struct Signer {
  crypto::Ed25519KeyPair key = crypto::Ed25519KeyPair::generate();
  std::string public_text() const { return util::to_base64(key.public_key()); }
  // The signature is made over the raw payload bytes, not over their base64 text. Base64 has no
  // quotes or backslashes, so the parts can be joined into JSON without escaping.
  std::string document(std::string_view payload) const {
    return R"({"payload":")" + util::to_base64(util::as_bytes(payload)) + R"(","signature":")" +
           util::to_base64(key.sign(util::as_bytes(payload))) + "\"}";
  }
};

// Serves fixed answers by request path; counts what it was asked.
class DocServer {
 public:
  DocServer()
      : server_(start_raw_server(std::nullopt, [this](RawPeer& p, TestServer&) {
          // The path is what stands between the first two spaces. For "GET /v1/servers HTTP/1.1"
          // these are at 3 and 15, so 11 characters from index 4 are taken. A path without an
          // answer gets the 404 below.
          const std::string head = p.read_head();
          const auto sp = head.find(' ');
          const std::string path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
          std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
          {
            // Requests are handled while the test may still call serve(), so the map is read under
            // the lock. The answer is copied out and written after the lock is released.
            std::lock_guard lock(m_);
            if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
          }
          p.write(answer);
        })) {}
  void serve(const std::string& path, const std::string& body) {
    std::lock_guard lock(m_);
    answers_[path] =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  std::string url() const { return loopback_url("http", server_->port()); }
  std::size_t asked() const { return server_->requests().size(); }

 private:
  std::mutex m_;
  std::map<std::string, std::string> answers_;
  // Declared last, so that the mutex and the map exist before the first request and the server is
  // gone before they are destroyed.
  std::unique_ptr<TestServer> server_;
};

dial::HttpAgent agent() {
  dial::HttpConfig c;
  // Short limits keep a fetch that goes wrong from holding up the test for long.
  c.connect_timeout = 2s;
  c.overall_timeout = 2s;
  return dial::http_agent(c, {});
}

ServerEntry entry(std::string url) {
  ServerEntry e;
  e.url = std::move(url);
  return e;
}

std::vector<std::string> urls_of(const std::vector<ServerEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.url);
  return out;
}

TEST(ServerList, UsableEntriesAreFilteredThenStablyOrderedByWeight) {
  const std::int64_t now = 1'700'000'000;
  auto entries = server_entries_from_json(R"([
    {"url":"http://plain.test"},
    {"url":"HTTPS://caps.test"},
    {"url":"https://relay.test","kind":"relay"},
    {"url":"https://expired.test","expires":1700000000},
    {"url":"https://"},
    {"url":" https://a.test/// ","weight":5},
    {"url":"https://b.test","kind":"direct","expires":1700000001},
    {"url":"https://c.test","weight":5},
    {"url":"https://d.test","weight":-1}
  ])");
  ASSERT_TRUE(entries);
  // Dropped are the http URL, the one with a capital scheme, the relay kind, the URL without a
  // host and the entry whose expiry equals now; one second later still counts. a and c both have
  // weight 5 and keep their order in the list, b without a weight counts as 0, and d comes last
  // with -1. The spaces and slashes around a are removed.
  EXPECT_EQ(urls_of(usable_entries(*entries, now)),
            (std::vector<std::string>{"https://a.test", "https://c.test", "https://b.test",
                                      "https://d.test"}));
}

TEST(ServerList, FetchTakesOnlyAVerifiedNewerList) {
  Signer s;
  Signer other;
  // The document is made so that its result shows filtering and order: two.test has the greater
  // weight and comes first, and the http entry is dropped.
  const std::string good =
      R"({"version":3,"issued_at":9,"endpoints":[{"url":"https://one.test","weight":1},)"
      R"({"url":"https://two.test","weight":2},{"url":"http://x.test"}],"route_revoked":[0,7]})";
  const std::string doc = s.document(good);
  // second_asked tells whether the search went on. A document that fails to verify or parse leads
  // to the next URL, but a verified list that is not newer, version 3 with 3 known, stops it. The
  // oversized case pads a good document with spaces to one byte over the limit. The tampered case
  // changes index 14, the third base64 character of the payload, since the text before it is 12
  // characters long. The malformed payloads carry valid signatures, so their refusal comes from
  // the strict reading.
  struct Case {
    const char* what;
    std::string first;   // body at the first URL; empty: 404
    std::string second;  // body at the second URL
    std::int64_t known;
    bool taken;
    bool second_asked;
  } cases[] = {
      {"newer", doc, "", 2, true, false},
      {"negative known counts as 0", doc, "", -5, true, false},
      {"404 then good", "", doc, 0, true, true},
      {"not newer ends the search", doc, doc, 3, false, false},
      {"other key", other.document(good), doc, 0, true, true},
      {"truncated", doc.substr(0, doc.size() - 3), "", 0, false, true},
      {"oversized", doc + std::string(kSignedMaxBytes + 1 - doc.size(), ' '), "", 0, false, true},
      {"tampered", s.document(good).replace(14, 1, "x"), "", 0, false, true},
      {"no endpoints", s.document(R"({"version":4,"issued_at":1})"), "", 0, false, true},
      {"trailing text", s.document(good + " []"), "", 0, false, true},
      {"repeated key", s.document(R"({"version":4,"version":5,"issued_at":1,"endpoints":[]})"), "",
       0, false, true},
      {"wrong type", s.document(R"({"version":"4","issued_at":1,"endpoints":[]})"), "", 0, false,
       true},
      {"not json", s.document("version=4"), "", 0, false, true},
  };
  // One directory serves all the cases. The hints are therefore set again before each fetch, while
  // revoked ids stay and are checked after the loop.
  ServerDirectory servers;
  for (const auto& c : cases) {
    DocServer a;
    DocServer b;
    if (!c.first.empty()) a.serve("/v1/servers", c.first);
    if (!c.second.empty()) b.serve("/v1/servers", c.second);
    servers.hints.set({entry("https://before.test")});
    // The slash after the first URL must not be doubled: DocServer compares the path exactly and
    // would answer 404 to //v1/servers.
    auto got = fetch_server_list(agent(), {a.url() + "/", b.url()}, s.public_text(), c.known, 100,
                                 servers);
    EXPECT_EQ(got.has_value(), c.taken) << c.what;
    EXPECT_EQ(b.asked() > 0, c.second_asked) << c.what;
    if (got) {
      EXPECT_EQ(got->version, 3u);
      EXPECT_EQ(got->issued_at, 9);
      EXPECT_EQ(urls_of(got->entries),
                (std::vector<std::string>{"https://two.test", "https://one.test"}));
      // A list that is taken also replaces the hints, in its filtered and ordered form; the other
      // branch checks that a refused one leaves before.test in place.
      EXPECT_EQ(urls_of(servers.hints.get()), urls_of(got->entries)) << c.what;
    } else {
      EXPECT_EQ(urls_of(servers.hints.get()), std::vector<std::string>{"https://before.test"})
          << c.what;
    }
  }
  EXPECT_TRUE(servers.revoked.contains(7));
  EXPECT_FALSE(servers.revoked.contains(0));
}

TEST(ServerList, RevocationsCountBeforeTheVersionTestAndEmptyListsEmptyTheHints) {
  Signer s;
  DocServer a;
  a.serve("/v1/servers",
          s.document(R"({"version":1,"issued_at":0,"endpoints":[],"route_revoked":[4242]})"));
  ServerDirectory servers;
  servers.hints.set({entry("https://before.test")});
  // Version 1 is not newer than the known 1, so the list is refused and the hints stay. The
  // revoked id is from the same verified document and counts all the same.
  EXPECT_FALSE(fetch_server_list(agent(), {a.url()}, s.public_text(), 1, 100, servers));
  EXPECT_TRUE(servers.revoked.contains(4242));
  EXPECT_EQ(servers.hints.get().size(), 1u);

  // The same document passes with 0 known. Its empty list is a valid result and clears the hints,
  // unlike a failure.
  auto newer = fetch_server_list(agent(), {a.url()}, s.public_text(), 0, 100, servers);
  ASSERT_TRUE(newer);
  EXPECT_TRUE(newer->entries.empty());
  EXPECT_TRUE(servers.hints.get().empty());
  EXPECT_EQ(server_entries_to_json(newer->entries), "[]");

  // A malformed key fails every URL; an empty list asks nobody.
  EXPECT_FALSE(fetch_server_list(agent(), {a.url()}, "not a key", 0, 100, servers));
  EXPECT_FALSE(fetch_server_list(agent(), {}, s.public_text(), 0, 100, servers));
  // The two fetches above and the one with the malformed key make three requests, so the server is
  // asked even when the key cannot be read. The call with no URLs adds none.
  EXPECT_EQ(a.asked(), 3u);
}

TEST(ProbeList, ReadStrictlyAndTakenOnlyWhenNewer) {
  Signer s;
  DocServer a;
  DocServer b;
  a.serve(
      "/v1/probes",
      s.document(
          R"({"version":18446744073709551615,"issued_at":5,"detect":{},"targets":[{"id":"own","url":"https://o.test"}]})"));
  b.serve("/v1/probes", s.document(R"({"version":2,"issued_at":5})"));
  // The version is the greatest unsigned 64-bit value, which a signed integer could not hold and a
  // double would round. A target that names no steps gets the default ones, and an empty detect
  // object gives a value with empty fields.
  auto list = fetch_probe_list(agent(), {a.url()}, s.public_text(), 0);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->version, 18446744073709551615u);
  ASSERT_EQ(list->targets.size(), 1u);
  EXPECT_EQ(list->targets[0].steps, netcheck::default_steps());
  ASSERT_TRUE(list->detect);
  EXPECT_EQ(list->detect->to_json(),
            R"({"control_home":[],"control_foreign":[],"neutral_sni":"","stun":[]})");

  auto bare = fetch_probe_list(agent(), {b.url()}, s.public_text(), 1);
  ASSERT_TRUE(bare);
  // A missing detect is told apart from the empty object above: here there is no value at all.
  EXPECT_FALSE(bare->detect);
  EXPECT_TRUE(bare->targets.empty());
  // Version 2 equals the known one, so b ends the search before a is reached.
  EXPECT_FALSE(fetch_probe_list(agent(), {b.url(), a.url()}, s.public_text(), 2));
  EXPECT_EQ(a.asked(), 1u);  // a list that is not newer ends the search

  // These documents are signed correctly, so the signature is not what refuses them. In the first
  // three a target has no URL, detect is a string, and a target is a string instead of an object;
  // the last has no issued_at.
  for (const char* bad : {R"({"version":3,"issued_at":5,"targets":[{"id":"x"}]})",
                          R"({"version":3,"issued_at":5,"detect":"x"})",
                          R"({"version":3,"issued_at":5,"targets":["https://t.test"]})",
                          R"({"version":3,"detect":null})"}) {
    DocServer c;
    c.serve("/v1/probes", s.document(bad));
    EXPECT_FALSE(fetch_probe_list(agent(), {c.url()}, s.public_text(), 0)) << bad;
  }
}

}  // namespace
}  // namespace orlind::net::endpoints
