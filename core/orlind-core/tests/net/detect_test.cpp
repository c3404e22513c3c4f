// The network detection's verdicts against loopback servers that refuse,
// reset, stall or answer, with name resolution, DNS-over-HTTPS and the
// control hosts replaced (they would leave the machine).
#include "net/detect/detect.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "net/fixtures.h"
#include "net/dial_state.h"
#include "util/thread.h"

namespace orlind::net::detect {
namespace {
using namespace net::testing;
using netcheck::Outcome;
using netcheck::Step;
using Blocks = std::vector<std::string>;

// A UDP socket on 127.0.0.1 that answers STUN Binding requests, or stays silent.
class StunPeer {
 public:
  explicit StunPeer(bool answers) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    timeval tv{0, 50000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (answers) thread_ = *util::spawn("test-stun", [this](std::stop_token stop) { run(stop); });
  }
  ~StunPeer() {
    thread_ = {};
    ::close(fd_);
  }
  std::string entry() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void run(const std::stop_token& stop) {
    std::uint8_t buf[512];
    while (!stop.stop_requested()) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 20) continue;
      buf[0] = 0x01;
      buf[1] = 0x01;
      ::sendto(fd_, buf, 20, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  int fd_ = -1;
  std::uint16_t port_ = 0;
  util::Thread thread_;
};

IpAddress ip(const char* text) {
  return *orlind::net::IpAddress::parse(text);
}

std::string http_blob(std::size_t n) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n" +
         std::string(n, 'x');
}

// Answers every request with a small blob; the detection's own TCP test
// connection sends nothing and gets nothing.
std::unique_ptr<TestServer> blob_server(std::optional<TlsIdentity> tls = std::nullopt,
                                        std::size_t size = 4096) {
  return start_raw_server(std::move(tls), [size](RawPeer& p, TestServer&) {
    if (!p.read_head().empty()) p.write(http_blob(size));
  });
}

struct Env {
  StunPeer stun{true};
  DetectConfig config;
  DialState state;
  DetectEnv env;
  Env() {
    env.system_resolve = [](const PathSpec& spec, std::chrono::milliseconds) {
      return std::expected<std::vector<TcpEndpoint>, DialError>(
          std::vector<TcpEndpoint>{{ip("127.0.0.1"), spec.port}});
    };
    env.doh_resolve = [](std::string_view) {
      return strategy::Resolved(std::vector<IpAddress>{ip("127.0.0.1")});
    };
    env.control_ok = [](std::string_view, std::chrono::milliseconds) { return false; };
    env.stun_resolve = DetectEnv::real(state).stun_resolve;  // the entries are loopback literals
    env.limits.step = 1000ms;
    env.limits.stun = 300ms;
    env.limits.probe = {1000ms, 150ms, 2000ms};
    env.limits.blob_path = "/v1/netcheck/blob?size=4096";
    config = config_from_json("");
    config.neutral_sni = "neutral.test";
    config.stun = {stun.entry()};
  }
  Detect run(const std::string& url, bool suspect = false) const {
    return detect(url, config, suspect, env);
  }
};

TEST(Detect, NameResolutionVerdicts) {
  auto server = blob_server();
  const std::string url = "http://svc.example:" + std::to_string(server->port());
  using Answer = std::optional<IpAddress>;  // nothing: that resolution fails
  struct Case {
    const char* what;
    Answer system;
    Answer doh;
    const char* dns;
    Blocks blocks;
    bool tcp;
  } cases[] = {
      // 127.0.0.3 has no listener, so "ok" shows which answer was tested.
      {"same", ip("127.0.0.1"), ip("127.0.0.1"), "same", {}, true},
      {"differs", ip("127.0.0.3"), ip("127.0.0.1"), "differs", {"dns_poisoned"}, true},
      {"system failed", std::nullopt, ip("127.0.0.1"), "system_failed", {"dns_poisoned"}, true},
      {"doh failed", ip("127.0.0.1"), std::nullopt, "doh_failed", {"doh_blocked"}, true},
      {"both failed", std::nullopt, std::nullopt, "both_failed", {"doh_blocked"}, false},
  };
  for (const auto& c : cases) {
    Env e;
    e.env.system_resolve =
        [&c](const PathSpec& spec,
             std::chrono::milliseconds) -> std::expected<std::vector<TcpEndpoint>, DialError> {
      if (!c.system) return std::unexpected(DialError{DialCategory::resolve, "no address"});
      return std::vector<TcpEndpoint>{{*c.system, spec.port}};
    };
    e.env.doh_resolve = [&c](std::string_view) -> strategy::Resolved {
      if (!c.doh) return std::unexpected(std::string("doh: no resolver"));
      return std::vector<IpAddress>{*c.doh};
    };
    auto d = e.run(url);
    EXPECT_EQ(d.dns, c.dns) << c.what;
    EXPECT_EQ(d.blocks, c.blocks) << c.what;
    EXPECT_EQ(d.tcp, c.tcp ? std::optional<std::string>("ok") : std::nullopt) << c.what;
    EXPECT_EQ(d.blob, c.tcp ? std::optional<std::string>("ok") : std::nullopt) << c.what;
  }
  // An address literal is tested as it is: no name resolution verdict at all.
  Env e;
  e.env.doh_resolve = [](std::string_view) -> strategy::Resolved {
    return std::unexpected("doh: no resolver");
  };
  auto lit = e.run(loopback_url("http", server->port()));
  EXPECT_FALSE(lit.dns);
  EXPECT_EQ(lit.blocks, Blocks{});
  EXPECT_EQ(lit.tcp, "ok");
  // A local name is the local resolver's alone: never sent to a public one, no verdict.
  int asked = 0;
  e.env.doh_resolve = [&asked](std::string_view) -> strategy::Resolved {
    ++asked;
    return std::unexpected("doh: no resolver");
  };
  auto local = e.run("http://localhost:" + std::to_string(server->port()));
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(local.dns);
  EXPECT_EQ(local.blocks, Blocks{});
  EXPECT_EQ(local.tcp, "ok");
}

TEST(Detect, ConnectionAndHandshakeVerdicts) {
  Env e;
  // Every step here ends by itself (refused, answered, cut), none by its limit: the
  // real limit keeps a handshake slowed by a busy machine from reading as a timeout.
  e.env.limits.step = DetectLimits{}.step;
  // Refused: no TLS or download test follows, the STUN test does.
  auto refused = e.run(loopback_url("https", closed_port()));
  EXPECT_EQ(refused.to_json(), R"({"blocks":["ip_reset"],"tcp":"reset","stun":"ok"})");

  // A good handshake and download, of the real size within the real limits: the speed is
  // the blob's size over the step's time, handshake included, and a busy machine can spend
  // a small blob's 210 ms at the speed that reads as throttled on the handshake alone.
  Env full;
  full.env.limits = DetectLimits{};
  auto good_server = blob_server(good_identity(), 262144);
  auto good = full.run(loopback_url("https", good_server->port()));
  EXPECT_EQ(good.tls_own, "ok");
  EXPECT_FALSE(good.tls_neutral);
  EXPECT_EQ(good.blob, "ok");
  EXPECT_GT(good.blob_kbps.value_or(0), 19u);
  EXPECT_EQ(good.blocks, Blocks{});

  // The handshake under our own name is cut, the neutral name is answered
  // (here with bytes that are not TLS): the server name is what is blocked.
  // Each connection is told apart by what it sends, not by its turn: the server may run
  // the handlers of two connections in either order.
  auto cutter = start_raw_server(std::nullopt, [](RawPeer& p, TestServer&) {
    const std::string hello = p.read_some();
    if (hello.empty()) return;  // the TCP test sends nothing
    if (hello.find("neutral.test") == std::string::npos) {
      p.end();
      return;
    }
    p.write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    // Read the rest of the client's hello until it leaves: closing with unread bytes
    // would reset the connection before the client reads the answer.
    while (!p.read_some().empty()) {
    }
  });
  auto sni = e.run(loopback_url("https", cutter->port()));
  EXPECT_EQ(sni.tcp, "ok");
  EXPECT_EQ(sni.tls_own, "reset");
  EXPECT_EQ(sni.tls_neutral, "answered");
  EXPECT_EQ(sni.blocks, Blocks{"sni_block"});
  EXPECT_FALSE(sni.blob);

  // A certificate for another name fails both ways: not a block by name.
  auto other_server = blob_server(identity(trusted_ca(), {{"other.test"}, {}}));
  auto other = e.run(loopback_url("https", other_server->port()));
  EXPECT_EQ(other.tls_own, "failed");
  EXPECT_EQ(other.tls_neutral, "answered");
  EXPECT_EQ(other.blocks, Blocks{});
}

TEST(Detect, TcpTimeoutIsADrop) {
  // A listener whose accept queue is full drops further connection attempts.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 0), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::uint16_t port = ntohs(a.sin_port);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  Env e;
  e.env.limits.step = 300ms;
  auto d = e.run(loopback_url("http", port));
  EXPECT_EQ(d.tcp, "timeout");
  EXPECT_EQ(d.blocks, Blocks{"ip_drop"});
  EXPECT_EQ(d.stun, "ok");
  for (int c : fillers) ::close(c);
  ::close(fd);
}

TEST(Detect, DownloadVerdicts) {
  struct Case {
    std::size_t sent;
    const char* blob;
    Blocks blocks;
  } cases[] = {{30000, "freeze", {"freeze16"}}, {40000, "stall", {}}};
  for (const auto& c : cases) {
    const std::size_t sent = c.sent;
    auto server = start_raw_server(std::nullopt, [sent](RawPeer& p, TestServer& s) {
      if (p.read_head().empty()) return;
      p.write("HTTP/1.1 200 OK\r\nContent-Length: 262144\r\n\r\n" + std::string(sent, 'x'));
      s.wait_release();
    });
    Env e;
    auto d = e.run(loopback_url("http", server->port()));
    EXPECT_EQ(d.blob, c.blob) << c.sent;
    EXPECT_EQ(d.blocks, c.blocks) << c.sent;
    server->release();
  }
  // UDP that gets no answer while TCP works.
  auto server = blob_server();
  Env e;
  StunPeer silent(false);
  e.config.stun = {"no-port", silent.entry()};
  auto d = e.run(loopback_url("http", server->port()));
  EXPECT_EQ(d.stun, "timeout");
  EXPECT_EQ(d.blocks, Blocks{"udp_blocked"});
}

TEST(Detect, ControlHostsOnlyWhenSuspected) {
  auto server = blob_server();
  const std::string broken = loopback_url("http", closed_port());
  const std::string working = loopback_url("http", server->port());
  struct Case {
    const std::string* url;
    bool home;
    bool foreign;
    Blocks blocks;
  } cases[] = {
      {&broken, true, false, {"ip_reset", "whitelist_mode"}},
      {&broken, false, false, {"offline"}},
      {&broken, true, true, {"ip_reset"}},
      {&working, true, false, {}},  // our own way works: nothing to explain
  };
  for (const auto& c : cases) {
    Env e;
    e.config.control_home = {"home.test"};
    e.config.control_foreign = {"abroad.test"};
    e.env.control_ok = [&c](std::string_view host, std::chrono::milliseconds) {
      return host == "home.test" ? c.home : c.foreign;
    };
    auto d = e.run(*c.url, true);
    EXPECT_EQ(d.blocks, c.blocks) << *c.url << c.home << c.foreign;
    EXPECT_EQ(d.home, c.home ? "ok" : "failed");
    EXPECT_EQ(d.foreign, c.foreign ? "ok" : "failed");
    auto quiet = e.run(*c.url, false);
    EXPECT_FALSE(quiet.home);
    EXPECT_FALSE(quiet.foreign);
  }
  // A URL that does not parse reaches nothing.
  DialState state;
  EXPECT_EQ(detect_json("gopher://x", "", true, state), R"({"blocks":[]})");
}

TEST(DetectConfig, BadSettingsFallBackAndListsAreCleaned) {
  const DetectConfig builtin = fallback_config();
  ASSERT_FALSE(builtin.control_foreign.empty());
  EXPECT_EQ(builtin.neutral_sni, builtin.control_foreign.front());
  for (const char* bad : {"", "{", "[1]", R"({"stun":"x"})", R"({"stun":[]} {})",
                          R"({"stun":[],"stun":[]})", "null", "7"}) {
    EXPECT_EQ(config_from_json(bad), builtin) << bad;
  }
  auto c = config_from_json(
      R"({"control_foreign":["a b","c d","e.test","f.test","g.test","h.test"],"control_home":[],)"
      R"("neutral_sni":")" +
      std::string(101, 'n') + R"(","stun":["1:1","2:2","3:3","4:4"],"x":1})");
  EXPECT_EQ(c.control_foreign, (std::vector<std::string>{"e.test", "f.test", "g.test"}));
  EXPECT_EQ(c.control_home, builtin.control_home);
  EXPECT_EQ(c.neutral_sni, builtin.neutral_sni);
  EXPECT_EQ(c.stun.size(), 3u);
  auto positional = config_from_json(R"([["h.test"],["f.test"],"n.test"])");
  EXPECT_EQ(positional.control_home, std::vector<std::string>{"h.test"});
  EXPECT_EQ(positional.neutral_sni, "n.test");
  EXPECT_TRUE(positional.stun.empty());
  EXPECT_TRUE(valid_host_name(std::string(100, 'a')));
  EXPECT_FALSE(valid_host_name("h_t"));
}

TEST(DetectBlob, VerdictFromStepsAndBytes) {
  using S = netcheck::StepResult;
  const S dns{Step::dns, Outcome::ok, 1, ""};
  const S tcp{Step::tcp, Outcome::ok, 1, ""};
  struct Case {
    std::vector<S> steps;
    std::uint64_t bytes;
    const char* blob;
    std::uint64_t kbps;
  } cases[] = {
      {{dns, tcp, {Step::blob, Outcome::ok, 1000, ""}}, 262144, "ok", 256},
      {{dns, tcp, {Step::blob, Outcome::ok, 1000, ""}}, 19 * 1024, "ok", 19},
      {{dns, tcp, {Step::blob, Outcome::ok, 0, ""}}, 1024, "ok", 1000},  // 0 ms counts as 1
      {{dns, tcp, {Step::blob, Outcome::stalled, 4000, ""}}, 32768, "freeze", 8},
      {{dns, tcp, {Step::blob, Outcome::stalled, 4000, ""}}, 32769, "stall", 8},
      {{dns, tcp, {Step::blob, Outcome::timeout, 12000, ""}}, 1000, "stall", 0},
      {{dns, tcp, {Step::blob, Outcome::failed, 5, "closed early"}}, 10, "failed", 1},
      // Frozen only when the download is the first thing that went wrong.
      {{dns, {Step::tcp, Outcome::timeout, 1, ""}, {Step::blob, Outcome::stalled, 10, ""}},
       0,
       "stall",
       0},
      {{dns, tcp, {Step::blob, Outcome::skipped, 0, ""}}, 0, "failed", 0},
  };
  for (const auto& c : cases) {
    auto v = evaluate_blob(c.steps, c.bytes);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->blob, c.blob) << c.bytes;
    EXPECT_EQ(v->kbps, c.kbps) << c.bytes;
  }
  EXPECT_FALSE(evaluate_blob({dns, tcp}, 100));
}

}  // namespace
}  // namespace orlind::net::detect
