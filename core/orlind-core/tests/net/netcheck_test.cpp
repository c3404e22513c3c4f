// The network-check probe and the report upload against loopback servers.
#include <gtest/gtest.h>

#include <atomic>

#include "account/net_report.h"
#include "net/fixtures.h"
#include "net/dial_state.h"
#include "net/netcheck/probe.h"

namespace orlind::net {
namespace {
using namespace testing;
using netcheck::Outcome;
using netcheck::Step;

std::string ok200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Keeps the order, the step and the outcome, and leaves out times and detail texts, which can
// differ from run to run.
std::vector<std::pair<Step, Outcome>> shape(const netcheck::TargetResult& r) {
  std::vector<std::pair<Step, Outcome>> out;
  for (const auto& s : r.steps) out.emplace_back(s.step, s.outcome);
  return out;
}

// Short limits for the probes whose steps are meant to fail or stall.
const netcheck::ProbeTimeouts kQuick{1000ms, 150ms, 2000ms};

TEST(NetcheckProbe, TlsTargetPassesHttpsAndDownload) {
  auto server = start_raw_server(good_identity(), [](RawPeer& p, TestServer&) {
    const std::string head = p.read_head();
    // The space at the end of the prefix closes the request target, so a longer path or an added
    // query does not match. The base "/base/" and the path "/healthz" must join with a single
    // slash.
    if (head.starts_with("GET /base/healthz ")) {
      p.write(ok200("ok"));
    } else if (head.starts_with("GET /base/blob?size=5000 ")) {
      p.write(ok200(std::string(5000, 'x')));
    } else {
      // A wrongly built path ends here and turns its step into a failure, which the comparison of
      // the steps below then shows.
      p.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
  });
  // The steps are given as blob before https on purpose: the result has them in the fixed order of
  // the probe. No ws was asked for, so the result has no entry for it.
  netcheck::Target t{"own",
                     loopback_url("https", server->port(), "/base/"),
                     {"blob", "https"},
                     "/healthz",
                     "/blob?size=5000"};
  // Every step passes, so none waits out its limit: the probe's own limits leave a machine
  // that is slow for a while (a TLS handshake under load) time to answer.
  auto r = netcheck::probe_one(t, netcheck::ProbeTimeouts{});
  EXPECT_EQ(r.id, "own");
  EXPECT_EQ(r.url, t.url);
  EXPECT_EQ(shape(r), (std::vector<std::pair<Step, Outcome>>{{Step::dns, Outcome::ok},
                                                             {Step::tcp, Outcome::ok},
                                                             {Step::tls, Outcome::ok},
                                                             {Step::https, Outcome::ok},
                                                             {Step::blob, Outcome::ok}}));
  EXPECT_GT(r.blob_bytes, 5000u);  // the body and its header
  EXPECT_FALSE(r.failed_early);
}

TEST(NetcheckProbe, FailuresBecomeResultData) {
  // A refused connection skips everything after it.
  netcheck::Target refused{"r", loopback_url("https", closed_port()), netcheck::default_steps()};
  auto r = netcheck::probe_one(refused, kQuick);
  EXPECT_EQ(shape(r), (std::vector<std::pair<Step, Outcome>>{{Step::dns, Outcome::ok},
                                                             {Step::tcp, Outcome::failed},
                                                             {Step::tls, Outcome::skipped},
                                                             {Step::https, Outcome::skipped},
                                                             {Step::ws, Outcome::skipped},
                                                             {Step::blob, Outcome::skipped}}));
  // Entry 1 is tcp, the step that failed, and it has to say why. The skipped steps after it took
  // no time.
  EXPECT_FALSE(r.steps[1].detail.empty());
  EXPECT_EQ(r.steps[2].ms, 0u);
  EXPECT_TRUE(r.failed_early);

  netcheck::Target bad{"b", "ftp://host", netcheck::default_steps()};
  auto b = netcheck::probe_one(bad, kQuick);
  // A URL that cannot be used gives a single failed dns entry, without a row of skipped steps
  // behind it.
  ASSERT_EQ(b.steps.size(), 1u);
  // The time is taken from the result itself, since it cannot be predicted; the other fields are
  // compared for real.
  EXPECT_EQ(b.steps[0],
            (netcheck::StepResult{Step::dns, Outcome::failed, b.steps[0].ms, "bad url"}));

  // A wrong status, a download that stops delivering, and one cut short.
  std::atomic<int> n{0};
  // The counter is shared between connections and tells the first download from later ones. It is
  // atomic because handlers run apart from the test's own thread, and it is declared before the
  // server so that it outlives it.
  auto server = start_raw_server(std::nullopt, [&n](RawPeer& p, TestServer& s) {
    const std::string head = p.read_head();
    if (head.starts_with("GET /healthz ")) {
      p.write("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n");
    } else if (n++ == 0) {
      p.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
      // Holding the connection open makes the first download stall. The later branch returns after
      // the same bytes, which closes the connection and gives "closed early".
      s.wait_release();
    } else {
      p.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    }
  });
  netcheck::Target plain{"p", loopback_url("http", server->port()), {"https", "blob"}};
  auto first = netcheck::probe_one(plain, kQuick);
  // A plain http target has no tls step, so the entries are dns, tcp, https and blob, and https
  // sits at index 2.
  ASSERT_EQ(first.steps.size(), 4u);
  EXPECT_EQ(first.steps[2].outcome, Outcome::failed);
  EXPECT_EQ(first.steps[2].detail, "HTTP 503");
  // The download is tried although the https step failed with 503 just before: a bad status does
  // not skip what follows, unlike a refused connection.
  EXPECT_EQ(first.steps[3].outcome, Outcome::stalled);
  auto second = netcheck::probe_one(plain, kQuick);
  ASSERT_EQ(second.steps.size(), 4u);
  EXPECT_EQ(second.steps[3].outcome, Outcome::failed);
  EXPECT_EQ(second.steps[3].detail, "closed early");
  // Lets go of the handler that has been waiting since the first probe.
  server->release();

  // A refused WebSocket upgrade is a failure with its reason.
  auto no_ws = start_raw_server(std::nullopt, [](RawPeer& p, TestServer&) {
    // A connection that brings no request head gets no answer written to it.
    if (!p.read_head().empty()) p.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  });
  auto ws = netcheck::probe_one({"w", loopback_url("http", no_ws->port()), {"ws"}}, kQuick);
  // Three entries, for dns, tcp and ws: the connection itself works, and the failure belongs to
  // the upgrade.
  ASSERT_EQ(ws.steps.size(), 3u);
  EXPECT_EQ(ws.steps[2].step, Step::ws);
  EXPECT_EQ(ws.steps[2].outcome, Outcome::failed);
  EXPECT_FALSE(ws.steps[2].detail.empty());
}

TEST(NetcheckProbe, AllProbesTwelveAtMostInTargetOrder) {
  // No targets is still a valid call: the result is present and holds an empty list.
  EXPECT_TRUE(netcheck::probe_all({}, kQuick)->empty());
  std::vector<netcheck::Target> targets;
  // Thirteen targets, one above the limit. The last, with i = 12, repeats the id "t0" but has its
  // own url, so the checks below go by url.
  for (int i = 0; i < 13; ++i)
    targets.push_back({"t" + std::to_string(i % 12), "bad url " + std::to_string(i)});
  auto all = netcheck::probe_all(targets, kQuick);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 12u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ((*all)[i].url, "bad url " + std::to_string(i));
    // These urls cannot be parsed, so each target ends at its first step and the test needs no
    // network.
    EXPECT_EQ((*all)[i].steps.size(), 1u);
  }
}

TEST(NetcheckProbe, TargetDefaultsAndStrictReading) {
  // Unknown keys such as "other" are ignored, and the fields left out take their defaults.
  auto t = json::from_json<netcheck::Target>(R"({"id":"a","url":"https://x","other":1})");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->steps, netcheck::default_steps());
  EXPECT_EQ(t->https_path, "/healthz");
  EXPECT_EQ(t->blob_path, "/v1/netcheck/blob?size=65536");
  // Reading is strict about the known fields: a repeated "id", a missing "url" and a "url" that is
  // not a string are each refused.
  EXPECT_FALSE(json::from_json<netcheck::Target>(R"({"id":"a","url":"u","id":"b"})"));
  EXPECT_FALSE(json::from_json<netcheck::Target>(R"({"id":"a"})"));
  EXPECT_FALSE(json::from_json<netcheck::Target>(R"({"id":"a","url":5})"));
}

// --- report upload ---

struct Recorder {
  std::unique_ptr<TestServer> server;
  explicit Recorder(std::string answer)
      : server(start_raw_server(std::nullopt, [answer](RawPeer& p, TestServer&) {
          p.read_head();  // recorded by the server
          p.write(answer);
        })) {}
  // The tail is appended as it is, so a test can add stray slashes and spaces for the upload to
  // clean away.
  std::string url(const char* tail = "") const {
    return loopback_url("http", server->port()) + tail;
  }
};

// The state is handed on as a bare pointer, so a caller that passes one must keep it alive for as
// long as the agent is in use.
dial::HttpAgent report_agent(DialState* state = nullptr) {
  dial::HttpConfig c;
  c.state = state;
  c.connect_timeout = 2s;
  c.overall_timeout = 2s;
  return dial::http_agent(c, {});
}

TEST(NetReport, PostsToTheFirstUrlThatAnswers) {
  Recorder ok("HTTP/1.1 204 No Content\r\n\r\n");
  // The first address refuses the connection, which moves the upload on to the second. Its stray
  // "/// " must be gone before the report path is added, or the request line below would not
  // match.
  auto sent = account::send_net_report(
      report_agent(), {loopback_url("http", closed_port()), ok.url("/// ")}, "tok-1", R"({"a":1})");
  ASSERT_TRUE(sent) << sent.error().text();
  auto heads = ok.server->requests();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(heads[0].starts_with("POST /v1/netreport HTTP/1.1\r\n")) << heads[0];
  EXPECT_NE(heads[0].find("Authorization: Bearer tok-1\r\n"), std::string::npos);
  EXPECT_NE(heads[0].find("Content-Type: application/json\r\n"), std::string::npos);
}

// A server that answers with an error status has been reached, so the upload stops there and
// reports it. Only a failure to connect leads to the next address, as the first case shows.
TEST(NetReport, ErrorStatusesEndTheSearch) {
  Recorder busy("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n");
  Recorder denied("HTTP/1.1 401 No\r\nContent-Length: 0\r\n\r\n");
  Recorder never("HTTP/1.1 204 No Content\r\n\r\n");
  struct Case {
    std::vector<std::string> urls;
    std::string text;
  } cases[] = {
      {{loopback_url("http", closed_port()), busy.url(), never.url()},
       "server error 503: Unspecified netreport: HTTP 503"},
      {{denied.url(), never.url()}, "server error 401: Unauthorized netreport: HTTP 401"},
      {{}, "network error: no address"},
  };
  for (const auto& c : cases) {
    auto sent = account::send_net_report(report_agent(), c.urls, "t", "{}");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text(), c.text);
  }
  // Checked after the loop, so it covers both cases that list this server behind one that answered
  // with an error.
  EXPECT_TRUE(never.server->requests().empty());
  auto down =
      account::send_net_report(report_agent(), {loopback_url("http", closed_port())}, "t", "{}");
  ASSERT_FALSE(down);
  // Only the start is compared, because the rest describes the connect failure and is not fixed by
  // this test.
  EXPECT_TRUE(down.error().text().starts_with("network error: ")) << down.error().text();
}

TEST(NetReport, TokenGoesOnlyOverTlsOrToLoopback) {
  // "report.test" is pinned to the recorder: an entry wrongly sent in clear to
  // a host that is not loopback would show up there.
  Recorder ok("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  PathSpec pin;
  pin.host = "report.test";
  pin.server_name = pin.host;
  pin.addr = *orlind::net::IpAddress::parse("127.0.0.1");
  DialState state;
  // With the pin in place the name needs no DNS and leads to the recorder, so a request sent by
  // mistake would be recorded and not just fail to connect.
  state.pins().set({pin});
  const std::string port = std::to_string(ok.server->port());
  auto skipped = account::send_net_report(
      report_agent(&state), {"http://report.test:" + port, "ftp://x"}, "secret", "{}");
  ASSERT_FALSE(skipped);
  // The reason given is the refusal to send in clear, even though another unusable address comes
  // after it in the list.
  EXPECT_EQ(skipped.error().text(), "network error: " + std::string(account::kNetReportInsecure));
  EXPECT_EQ(skipped.error().text().find("secret"), std::string::npos);
  EXPECT_TRUE(ok.server->requests().empty());

  // An address that may not get the token is passed over and does not end the search. The port is
  // the same for both, so the Host header is what proves which entry was used.
  auto sent = account::send_net_report(report_agent(&state),
                                       {"http://report.test:" + port, "http://localhost:" + port},
                                       "secret", "{}");
  ASSERT_TRUE(sent) << sent.error().text();
  auto heads = ok.server->requests();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_NE(heads[0].find("Host: localhost:" + port), std::string::npos) << heads[0];
}

}  // namespace
}  // namespace orlind::net
