// The HTTP agent, the network check's GET and the manifest fetch against
// servers of the test.
#include <gtest/gtest.h>

#include "net/fixtures.h"
#include "net/dial/http_agent.h"
#include "net/endpoints/fetch_manifest.h"
#include "net/netcheck/get.h"
#include "util/log_capture.h"

namespace orlind::net {
namespace {
using namespace testing;
// Dereferences the parse result without a check, so callers must pass a literal that is known to
// parse.
[[maybe_unused]] orlind::net::IpAddress make_address(std::string_view text) {
  return *orlind::net::IpAddress::parse(text);
}
using dial::HttpErrorKind;

// A server that answers every request with `answer` and then hangs up.
std::unique_ptr<TestServer> answering(std::string answer, std::optional<TlsIdentity> tls = std::nullopt) {
  // The handler holds its own copy of the answer, since it runs after this function has returned.
  // It reads the request head before writing, so the request can be looked up in requests()
  // afterwards.
  return start_raw_server(std::move(tls), [answer](RawPeer& p, TestServer&) {
    p.read_head();
    p.write(answer);
  });
}

// The length is counted in bytes, which keeps the framing right for bodies that are not text, such
// as the one holding \xff in the manifest test.
std::string ok200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Builds a new agent per call, so no test inherits the settings of another. The overall limit is
// what a test shortens to provoke a timeout; the connect limit stays at 5 s.
dial::HttpAgent agent(std::chrono::milliseconds overall = 5s, bool errors_are_answers = true,
                      std::vector<PathSpec> paths = {}) {
  dial::HttpConfig c;
  c.connect_timeout = 5s;
  c.overall_timeout = overall;
  c.error_statuses_are_answers = errors_are_answers;
  return dial::http_agent(c, std::move(paths));
}

// The fragment stays on the client: "/a/b?c=d#frag" goes out as "/a/b?c=d". Header lookup ignores
// case, so "x-two" finds "X-Two", and a header that did not come gives an empty result rather than
// an empty string.
TEST(HttpAgent, StatusHeadersAndBody) {
  auto server = answering("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Two: 2\r\nContent-Length: 5\r\n\r\nhello");
  dial::HttpRequest req;
  req.url = loopback_url("http", server->port(), "/a/b?c=d#frag");
  req.headers = {{"X-Mine", "1"}};
  auto res = agent().send(req);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status(), 200u);
  EXPECT_EQ(res->header("content-type"), "text/plain");
  EXPECT_EQ(res->header("x-two"), "2");
  EXPECT_FALSE(res->header("x-three"));
  auto body = res->read_all(1000);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "hello");
  auto heads = server->requests();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(heads[0].starts_with("GET /a/b?c=d HTTP/1.1\r\n")) << heads[0];
  // The Host header carries the port here because the test server does not listen on the default
  // port of http.
  EXPECT_NE(heads[0].find("Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n"), std::string::npos);
  EXPECT_NE(heads[0].find("X-Mine: 1\r\n"), std::string::npos);
}

// Covers the two framings that carry no Content-Length. The chunks of 3 and 4 bytes must come out
// joined as the 7 bytes "abcdefg", with no size lines left in between.
TEST(HttpAgent, ChunkedAndClosedDelimitedBodies) {
  auto chunked = answering(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n");
  dial::HttpRequest req;
  req.url = loopback_url("http", chunked->port());
  auto res = agent().send(req);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->read_all(100).value_or("?"), "abcdefg");

  // With neither a length nor chunks, the end of the connection is the regular end of the body, so
  // it must not be reported as an early close.
  auto until_close = answering("HTTP/1.1 200 OK\r\n\r\nto the end");
  req.url = loopback_url("http", until_close->port());
  auto res2 = agent().send(req);
  ASSERT_TRUE(res2);
  EXPECT_EQ(res2->read_all(100).value_or("?"), "to the end");
}

TEST(HttpAgent, BodyReadInPiecesAndSizeLimit) {
  auto server = answering("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
  dial::HttpRequest req;
  req.url = loopback_url("http", server->port());
  auto res = agent().send(req);
  ASSERT_TRUE(res);
  // Smaller than the 10 byte body, so at least three reads are needed, for example 4, 4 and 2
  // bytes. The loop relies on no particular split, as a read may return less than the buffer
  // holds.
  std::uint8_t buf[4];
  std::string got;
  while (true) {
    auto n = res->read(buf);
    ASSERT_TRUE(n);
    // Zero bytes mean the end of the body; a failure would have shown up as an empty result on the
    // line before.
    if (*n == 0) break;
    got.append(reinterpret_cast<char*>(buf), *n);
  }
  EXPECT_EQ(got, "0123456789");

  auto again = agent().send(req);
  ASSERT_TRUE(again);
  // One byte less than the body. Going over the limit is an error, not a body cut to 9 bytes, so a
  // caller cannot mistake a part for the whole.
  auto limited = again->read_all(9);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind, HttpErrorKind::too_large);
}

TEST(HttpAgent, ErrorStatusesAreAnswersOnlyWhenConfigured) {
  auto server = answering("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n");
  dial::HttpRequest req;
  req.url = loopback_url("http", server->port());
  auto answer = agent().send(req);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 503u);
  // The same answer with the flag off becomes an error, which still carries the status code so
  // that callers can tell a 503 from a failed connection.
  auto refused = agent(5s, false).send(req);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::status);
  EXPECT_EQ(refused.error().status, 503u);
  EXPECT_EQ(refused.error().message, "HTTP 503");
}

TEST(HttpAgent, PostCarriesItsBody) {
  auto server = answering("HTTP/1.1 204 No Content\r\n\r\n");
  dial::HttpRequest req;
  req.method = "POST";
  req.url = loopback_url("http", server->port(), "/up");
  req.body = "payload";
  auto res = agent().send(req);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status(), 204u);
  // A 204 has no body by definition, so reading it gives an empty string at once although no
  // Content-Length was sent.
  EXPECT_EQ(res->read_all(10).value_or("?"), "");
  auto heads = server->requests();
  ASSERT_EQ(heads.size(), 1u);
  // The agent works out the length itself: "payload" has 7 bytes and the request sets no such
  // header.
  EXPECT_NE(heads[0].find("Content-Length: 7\r\n"), std::string::npos);
}

TEST(HttpAgent, TokenGoesOnlyOverTlsOrToLoopback) {
  // The first call makes the CA an extra anchor of the client; the https request at the end of
  // this test depends on that.
  trusted_ca();
  dial::HttpRequest req;
  req.headers = {{"Authorization", "Bearer secret"}};
  // The word also stands in the query, so the checks below cover leaks through the URL as well as
  // through the header.
  req.url = "http://service.example/v1/x?t=secret";
  {
    // The inner block ends the capture before the later refusals, whose log lines would otherwise
    // break the exact comparison of the list.
    util::testing::LogCapture log;
    auto refused = agent().send(req);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::insecure);
    EXPECT_EQ(refused.error().message.find("secret"), std::string::npos);
    // The log names the server, never the rest of the URL or the token.
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[net] warn: request to http://service.example failed: a token is "
                               "sent only over https or to a loopback host"});
  }
  req.url = "http://service.example/v1/x";

  // A path to a plain non-loopback address is refused as well, whatever the URL says.
  PathSpec plain = *PathSpec::from_url("http://10.0.0.1:80");
  auto via_path = agent(5s, true, {plain}).send(req);
  ASSERT_FALSE(via_path);
  EXPECT_EQ(via_path.error().kind, HttpErrorKind::insecure);
  // So is a loopback name pinned to an address elsewhere.
  PathSpec pinned = *PathSpec::from_url("http://localhost:80");
  // The name still says localhost while the address does not, so judging by the name alone would
  // let the token out.
  pinned.addr = make_address("192.0.2.7");
  EXPECT_EQ(agent(5s, true, {pinned}).send(req).error().kind, HttpErrorKind::insecure);

  dial::HttpRequest in_body;
  in_body.method = "POST";
  in_body.url = "http://service.example/v1/register";
  in_body.body = "token-in-body";
  // Here the secret sits in the body, with no Authorization header to give it away, so the request
  // has to be marked by its creator.
  in_body.carries_secret = true;
  EXPECT_EQ(agent().send(in_body).error().kind, HttpErrorKind::insecure);

  // The counterpart to the refusals: the same Authorization header may travel in clear when the
  // host is 127.0.0.1.
  auto loop = answering("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  req.url = loopback_url("http", loop->port());
  EXPECT_TRUE(agent().send(req));

  // The certificate lists "localhost" and is issued by the trusted test CA, so the name in the URL
  // below passes verification.
  auto tls = answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", good_identity());
  req.url = "https://localhost:" + std::to_string(tls->port()) + "/";
  auto res = agent().send(req);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->read_all(10).value_or("?"), "ok");
}

TEST(HttpAgent, PathsDecideWhereTheRequestGoes) {
  trusted_ca();
  auto server = answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                          identity(trusted_ca(), {{"service.test"}, {}}));
  PathSpec path = *PathSpec::from_url("https://service.test:" + std::to_string(server->port()));
  path.addr = make_address("127.0.0.1");
  // Nothing listens at this path and it is listed first, so the request succeeds only if a refused
  // path leads on to another one.
  PathSpec dead = *PathSpec::from_url(loopback_url("http", closed_port()));
  dial::HttpRequest req;
  req.url = "https://service.test/v1/check";
  auto res = agent(5s, true, {dead, path}).send(req);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->read_all(10).value_or("?"), "ok");
  auto heads = server->requests();
  ASSERT_EQ(heads.size(), 1u);
  // The Host header follows the URL, not the path: it has no port although the connection went to
  // the port of the test server.
  EXPECT_NE(heads[0].find("Host: service.test\r\n"), std::string::npos);
}

TEST(HttpAgent, FailuresOfTheExchange) {
  dial::HttpRequest req;

  // The first five cases are turned down as bad_url: an unknown scheme, a port above 65535, line
  // breaks in a header value, line breaks in the query, and a plain space in the query.
  req.url = "ftp://h/x";
  EXPECT_EQ(agent().send(req).error().kind, HttpErrorKind::bad_url);
  req.url = "http://h:99999/x";
  EXPECT_EQ(agent().send(req).error().kind, HttpErrorKind::bad_url);
  req.url = "http://127.0.0.1/x";
  req.headers = {{"X-Evil", "a\r\nInjected: 1"}};
  EXPECT_EQ(agent().send(req).error().kind, HttpErrorKind::bad_url);
  // Without this the bad header would still be there, and the next two cases would fail because of
  // it instead of their URLs.
  req.headers.clear();
  req.url = "http://127.0.0.1/x?a=b\r\nInjected: 1";
  EXPECT_EQ(agent().send(req).error().kind, HttpErrorKind::bad_url);
  req.url = "http://127.0.0.1/x?a b";
  EXPECT_EQ(agent().send(req).error().kind, HttpErrorKind::bad_url);

  req.url = loopback_url("http", closed_port());
  auto refused = agent().send(req);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::connect);
  // A connect failure brings the dial error along, which tells a refused connection apart from
  // other reasons.
  ASSERT_TRUE(refused.error().dial);
  EXPECT_EQ(refused.error().dial->category, DialCategory::refused);

  // The header is complete, so send succeeds; the fault appears only when the body ends after 5 of
  // the promised 100 bytes.
  auto early = answering("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
  req.url = loopback_url("http", early->port());
  auto res = agent().send(req);
  ASSERT_TRUE(res);
  auto body = res->read_all(1000);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, HttpErrorKind::closed);

  // The server reads the request and hangs up without a byte, so here it is send itself that fails
  // with closed.
  auto nothing = answering("");
  req.url = loopback_url("http", nothing->port());
  EXPECT_EQ(agent().send(req).error().kind, HttpErrorKind::closed);

  auto garbage = answering("SMTP ready\r\n\r\n");
  req.url = loopback_url("http", garbage->port());
  EXPECT_EQ(agent().send(req).error().kind, HttpErrorKind::bad_response);

  // Well formed, but with a header of some 70000 bytes. The agent limits how much header it takes
  // and reports the excess as a bad response.
  auto huge = answering("HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a') + "\r\n\r\n");
  req.url = loopback_url("http", huge->port());
  EXPECT_EQ(agent().send(req).error().kind, HttpErrorKind::bad_response);

  // Waiting for the release keeps the connection open after 3 of 10 bytes. If the handler
  // returned, the client would see an early close and not a timeout.
  auto silent = start_raw_server(std::nullopt, [](RawPeer& p, TestServer& s) {
    p.read_head();
    p.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    s.wait_release();
  });
  req.url = loopback_url("http", silent->port());
  // The overall limit goes on counting after send has returned, so the 150 ms also end the read of
  // the body.
  auto slow = agent(150ms).send(req);
  ASSERT_TRUE(slow);
  auto cut = slow->read_all(100);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, HttpErrorKind::timeout);
}

// netcheck::get over a connection opened by the test.
netcheck::GetOutcome check_get(std::uint16_t port, std::chrono::milliseconds read_limit,
                               std::chrono::milliseconds deadline, std::string path = "/healthz") {
  auto s = dial::connect_tcp({{make_address("127.0.0.1"), port}}, 2s);
  // EXPECT with a return by hand, because the ASSERT macros work only in functions that return
  // void.
  EXPECT_TRUE(s);
  if (!s) return {};
  // The deadline is a point in time taken after the connection is open, so connecting does not use
  // any of it up.
  return netcheck::get(*s, path, "127.0.0.1", read_limit, std::chrono::steady_clock::now() + deadline);
}

TEST(NetcheckGet, SendsTheCheckRequest) {
  auto server = answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  auto out = check_get(server->port(), 2s, 5s, "/base/healthz");
  EXPECT_EQ(out.status, 200u);
  EXPECT_TRUE(out.complete);
  EXPECT_FALSE(out.closed_early || out.stalled || out.timed_out);
  EXPECT_EQ(out.error, "");
  // The count covers the whole answer: 17 bytes of status line, 19 of Content-Length, 2 for the
  // blank line and 2 of body make 40.
  EXPECT_EQ(out.bytes, 40u);
  auto heads = server->requests();
  ASSERT_EQ(heads.size(), 1u);
  // Compared in full, so any header added, dropped or moved in the request shows up here. Host has
  // no port, as it is just the text that was passed in.
  EXPECT_EQ(heads[0],
            "GET /base/healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: orlind-netcheck\r\n"
            "Accept-Encoding: identity\r\nConnection: close\r\n\r\n");
}

TEST(NetcheckGet, HostOfIpv6IsBracketed) {
  auto server = answering("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  auto s = dial::connect_tcp({{make_address("127.0.0.1"), server->port()}}, 2s);
  ASSERT_TRUE(s);
  // The host argument only fills the header, which is why "::1" can be used on a connection made
  // over IPv4. The outcome is ignored; the recorded request is what counts.
  netcheck::get(*s, "/", "::1", 2s, std::chrono::steady_clock::now() + 5s);
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_NE(server->requests()[0].find("Host: [::1]\r\n"), std::string::npos);
}

TEST(NetcheckGet, HowAnswersEnd) {
  struct Case {
    const char* what;
    std::string answer;
    // Stays empty until the header is complete: in "closed in header" the 200 line has arrived,
    // yet no status is reported.
    std::optional<unsigned> status;
    bool complete, closed_early;
  } cases[] = {
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 404u, true, false},
      {"closed before status", "", std::nullopt, false, true},
      {"closed in header", "HTTP/1.1 200 OK\r\nContent-Le", std::nullopt, false, true},
      {"closed in body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", 200u, false, true},
      {"body to the close", "HTTP/1.1 200 OK\r\n\r\nall of it", 200u, true, false},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 200u,
       true, false},
  };
  for (const auto& c : cases) {
    auto server = answering(c.answer);
    auto out = check_get(server->port(), 2s, 5s);
    EXPECT_EQ(out.status, c.status) << c.what;
    EXPECT_EQ(out.complete, c.complete) << c.what;
    EXPECT_EQ(out.closed_early, c.closed_early) << c.what;
    // An early close is told by its flag alone; the error text stays empty in each of these cases.
    EXPECT_EQ(out.error, "") << c.what;
    // Bytes are counted as they arrive, so the chunked case includes its size lines, not just the
    // 2 bytes of content.
    EXPECT_EQ(out.bytes, c.answer.size()) << c.what;
  }
}

TEST(NetcheckGet, BadAndOversizedHeaders) {
  auto bad = answering("NOT HTTP\r\n\r\n");
  auto out = check_get(bad->port(), 2s, 5s);
  EXPECT_TRUE(out.error.starts_with("bad response")) << out.error;
  EXPECT_FALSE(out.status);

  // Correct in form but about 17000 bytes long, so it is the size of the header that makes this a
  // bad response.
  auto big = answering("HTTP/1.1 200 OK\r\nX: " + std::string(17000, 'a') + "\r\n\r\n");
  auto out2 = check_get(big->port(), 2s, 5s);
  EXPECT_TRUE(out2.error.starts_with("bad response")) << out2.error;
}

TEST(NetcheckGet, PathsFromOutsideCannotAddRequestLines) {
  auto server = answering("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  // Line breaks, a space, an empty path and a control character: each would damage the request
  // line or what follows it.
  for (const char* path : {"/x HTTP/1.1\r\nX: y", "/a b", "", "/\x7f"}) {
    auto out = check_get(server->port(), 2s, 5s, path);
    EXPECT_EQ(out.error, "bad request path or host") << path;
    EXPECT_FALSE(out.status);
  }
  // The connections were opened, yet no request head reached the server: the refusal comes before
  // anything is written.
  EXPECT_TRUE(server->requests().empty());
}

TEST(NetcheckGet, StallAndDeadlineAreToldApart) {
  auto server = start_raw_server(std::nullopt, [](RawPeer& p, TestServer& s) {
    p.read_head();
    p.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    s.wait_release();
  });
  // The read limit of 50 ms runs out long before the deadline of 10 s, so the silence counts as a
  // stall. The status received before it is kept.
  auto stalled = check_get(server->port(), 50ms, 10s);
  EXPECT_TRUE(stalled.stalled);
  EXPECT_FALSE(stalled.timed_out);
  EXPECT_EQ(stalled.status, 200u);
  EXPECT_FALSE(stalled.complete);

  // The limits are swapped: now the deadline comes first, and the same silent server has to give
  // timed_out instead.
  auto late = check_get(server->port(), 10s, 50ms);
  EXPECT_TRUE(late.timed_out);
  EXPECT_FALSE(late.stalled);
}

// The manifest fetch walks its bases in order.
TEST(FetchManifest, FirstGoodDocumentWins) {
  const std::string good = R"({"payload":"eyJ2IjoxfQ==","signature":"c2ln"})";
  auto not_found = answering("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  auto not_json = answering(ok200("nope"));
  auto not_object = answering(ok200(R"(["a","b"])"));
  auto no_signature = answering(ok200(R"({"payload":"a"})"));
  auto number_signature = answering(ok200(R"({"payload":"a","signature":1})"));
  // An ordinary literal, since in a raw string \xff would stay four characters and not become the
  // byte that is invalid in UTF-8.
  auto not_utf8 = answering(ok200("{\"payload\":\"\xff\",\"signature\":\"x\"}"));
  auto trailing = answering(ok200(good + " {}"));
  // Trailing spaces are still valid JSON, so only the size can rule this document out.
  auto too_big = answering(ok200(good + std::string(70000, ' ')));
  auto ok = answering(ok200(good));
  // Each base before the last two fails in its own way, so a single check missing from the fetch
  // would return a wrong document or stop the walk. The last two differ by a trailing slash and
  // count as one base.
  const std::vector<std::string> bases = {
      "",
      loopback_url("http", closed_port()),
      loopback_url("http", not_found->port()),
      loopback_url("http", not_json->port()),
      loopback_url("http", not_object->port()),
      loopback_url("http", no_signature->port()),
      loopback_url("http", number_signature->port()),
      loopback_url("http", not_utf8->port()),
      loopback_url("http", trailing->port()),
      loopback_url("http", too_big->port()),
      loopback_url("http", ok->port(), "/"),
      loopback_url("http", ok->port()),
  };
  auto got = endpoints::fetch_manifest_with(agent(), bases, std::string("tok"));
  ASSERT_TRUE(got);
  // The text comes back exactly as served, not written anew from the parsed fields.
  EXPECT_EQ(*got, good);
  // Repeats after cleaning are asked once.
  auto heads = ok->requests();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(heads[0].starts_with("GET /download/latest.json HTTP/1.1\r\n"));
  EXPECT_NE(heads[0].find("authorization: Bearer tok\r\n"), std::string::npos);

  // When no base yields a document the result is empty.
  EXPECT_FALSE(endpoints::fetch_manifest_with(agent(), {loopback_url("http", not_found->port())}, {}));
}

TEST(FetchManifest, TokenIsLeftOutForPlainNonLoopbackBases) {
  const std::string good = R"({"payload":"","signature":""})";
  auto ok = answering(ok200(good));
  // "localhost" is loopback; a path pins the non-loopback name to the test server.
  PathSpec pinned = *PathSpec::from_url("http://service.example:" + std::to_string(ok->port()));
  // The connection does end at loopback, but the name in the base does not say so. The base is
  // still fetched, just without the token.
  pinned.addr = make_address("127.0.0.1");
  auto got = endpoints::fetch_manifest_with(
      agent(5s, true, {pinned}), {"http://service.example:" + std::to_string(ok->port())},
      std::string("tok"));
  ASSERT_TRUE(got);
  auto heads = ok->requests();
  ASSERT_EQ(heads.size(), 1u);
  // The name is searched in lower case because that is how the fetch spells it when it does send a
  // token, as the test above shows.
  EXPECT_EQ(heads[0].find("authorization"), std::string::npos);
}

}  // namespace
}  // namespace orlind::net
