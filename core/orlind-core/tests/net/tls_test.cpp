// The TLS handshake with our certificate check against a test CA.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <functional>

#include "net/fixtures.h"
#include "net/detect/tls_try.h"
#include "net/dial/stream.h"

namespace orlind::net {
namespace {
using namespace testing;
[[maybe_unused]] orlind::net::IpAddress make_address(std::string_view text) {
  return *orlind::net::IpAddress::parse(text);
}

std::unique_ptr<TestServer> tls_server(TlsIdentity id) {
  return start_raw_server(id, [](RawPeer& p, TestServer&) { p.write("x"); });
}

PathSpec spec_for(std::uint16_t port, const std::string& host) {
  auto s = *PathSpec::from_url("https://" + host + ":" + std::to_string(port));
  return s;
}

TEST(Tls, BuiltInAnchorsAreInTheLibrary) {
  const std::string_view pem = config::builtin_anchors_pem();
  std::size_t certs = 0;
  for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++certs;
  }
  EXPECT_GT(certs, 50u);
}

TEST(Tls, GoodCertificateByNameAndByAddress) {
  trusted_ca();
  auto server = tls_server(good_identity());
  EXPECT_TRUE(detect::tls_try(spec_for(server->port(), "localhost"), make_address("127.0.0.1"), 5s));
  EXPECT_TRUE(detect::tls_try(spec_for(server->port(), "127.0.0.1"), make_address("127.0.0.1"), 5s));
}

TEST(Tls, ServerNameComesFromThePathNotTheAddress) {
  trusted_ca();
  auto server = tls_server(identity(trusted_ca(), {{"service.test"}, {}}));
  PathSpec spec = spec_for(server->port(), "service.test");
  EXPECT_TRUE(detect::tls_try(spec, make_address("127.0.0.1"), 5s));

  // A copy with another server name is checked against that name.
  PathSpec other = spec.clone();
  other.server_name = "neutral.test";
  auto e = detect::tls_try(other, make_address("127.0.0.1"), 5s);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().category, DialCategory::tls);
  EXPECT_EQ(e.error().message, "certificate does not fit the server name neutral.test");
}

// Options for a "localhost" leaf with one change.
LeafOptions localhost_with(const std::function<void(LeafOptions&)>& change) {
  LeafOptions o;
  o.dns_names = {"localhost"};
  change(o);
  return o;
}

// A server that would serve what a careful client refuses.
TlsIdentity lax(TlsIdentity id, int max_version = 0) {
  id.security_level = 0;
  id.max_version = max_version;
  return id;
}

TEST(Tls, RefusedCertificates) {
  trusted_ca();
  const TestCa stranger("Someone Else");
  const TestCa not_a_ca(trusted_ca(), "Leaf Posing As CA", false);

  struct Case {
    const char* what;
    TlsIdentity id;
    std::string host;
    std::string message;
  } cases[] = {
      {"wrong name", identity(trusted_ca(), {{"other.test"}, {}}), "localhost",
       "certificate does not fit the server name localhost"},
      {"wrong address", identity(trusted_ca(), {{}, {"127.0.0.2"}}), "127.0.0.1",
       "certificate does not fit the server name 127.0.0.1"},
      {"name for an address", identity(trusted_ca(), {{"127.0.0.1"}, {}}), "127.0.0.1",
       "certificate does not fit the server name 127.0.0.1"},
      {"partial wildcard", identity(trusted_ca(), {{"local*"}, {}}), "localhost",
       "certificate does not fit the server name localhost"},
      {"expired", identity(trusted_ca(), {{"localhost"}, {}, -7200, -3600}), "localhost",
       "certificate not trusted: certificate has expired"},
      {"not yet valid", identity(trusted_ca(), {{"localhost"}, {}, 3600, 7200}), "localhost",
       "certificate not trusted: certificate is not yet valid"},
      {"unknown CA", identity(stranger, {{"localhost"}, {}}), "localhost",
       "certificate not trusted: unable to get local issuer certificate"},
      {"SHA-1 signature",
       lax(identity(trusted_ca(), localhost_with([](auto& o) { o.sha1 = true; }))), "localhost",
       "certificate not trusted: CA signature digest algorithm too weak"},
      {"RSA-1024 leaf",
       lax(identity(trusted_ca(), localhost_with([](auto& o) { o.rsa_bits = 1024; }))), "localhost",
       "certificate not trusted: EE certificate key too weak"},
      {"name in the Common Name only",
       identity(trusted_ca(), localhost_with([](auto& o) { o.no_san = true; })), "localhost",
       "certificate does not fit the server name localhost"},
      {"issued by a certificate that is no CA", identity(not_a_ca, {{"localhost"}, {}}),
       "localhost", "certificate not trusted: invalid CA certificate"},
      {"for clients only",
       identity(trusted_ca(), localhost_with([](auto& o) { o.extended_key_usage = "clientAuth"; })),
       "localhost", "certificate not trusted: unsuitable certificate purpose"},
      {"TLS 1.1 only", lax(good_identity(), TLS1_1_VERSION), "localhost",
       "tlsv1 alert protocol version"},
  };
  for (auto& c : cases) {
    auto server = tls_server(c.id);
    auto e = detect::tls_try(spec_for(server->port(), c.host), make_address("127.0.0.1"), 5s);
    ASSERT_FALSE(e) << c.what;
    EXPECT_EQ(e.error().category, DialCategory::tls) << c.what;
    EXPECT_EQ(e.error().message, c.message) << c.what;
    EXPECT_EQ(e.error().failure_kind(), FailureKind::tls) << c.what;
  }
}

TEST(Tls, ChainThroughAnIntermediateIsTrusted) {
  const TestCa intermediate(trusted_ca(), "Orlind Test Intermediate", true);
  auto server = tls_server(identity(intermediate, {{"localhost"}, {}}));
  auto ok = detect::tls_try(spec_for(server->port(), "localhost"), make_address("127.0.0.1"), 5s);
  EXPECT_TRUE(ok) << ok.error().message;
}

TEST(Tls, ExtraAnchorIsWhatMakesTheTestCaTrusted) {
  trusted_ca();
  auto server = tls_server(good_identity());
  const std::string saved = config::extra_anchor_pem();
  config::set_extra_anchor_pem("");
  auto e = detect::tls_try(spec_for(server->port(), "localhost"), make_address("127.0.0.1"), 5s);
  config::set_extra_anchor_pem(saved);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().category, DialCategory::tls);
  EXPECT_TRUE(detect::tls_try(spec_for(server->port(), "localhost"), make_address("127.0.0.1"), 5s));
}

TEST(Tls, EndOfStreamDuringTheHandshakeIsAHandshakeReset) {
  // A plain server that takes the ClientHello and hangs up.
  auto server = start_raw_server(std::nullopt, [](RawPeer& p, TestServer&) { p.end(); });
  auto e = detect::tls_try(spec_for(server->port(), "localhost"), make_address("127.0.0.1"), 5s);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().category, DialCategory::tls_reset);
  EXPECT_EQ(e.error().failure_kind(), FailureKind::tls_reset);
}

TEST(Tls, SilentServerGivesTheHandshakeTimeout) {
  auto server = start_raw_server(std::nullopt, [](RawPeer&, TestServer& s) { s.wait_release(); });
  auto e = detect::tls_try(spec_for(server->port(), "localhost"), make_address("127.0.0.1"), 100ms);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().category, DialCategory::tls_timeout);
}

TEST(Tls, NotHttpsAtAllIsAHandshakeFailure) {
  auto server = start_raw_server(std::nullopt, [](RawPeer& p, TestServer& s) {
    p.write("HTTP/1.1 400 Bad Request\r\n\r\n");
    s.wait_release();
  });
  auto e = detect::tls_try(spec_for(server->port(), "localhost"), make_address("127.0.0.1"), 5s);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().category, DialCategory::tls);
}

TEST(Tls, UnusableServerNameIsASetUpFailure) {
  auto server = tls_server(good_identity());
  PathSpec spec = spec_for(server->port(), "localhost");
  for (const char* name : {"", "bad name", "*.test"}) {
    spec.server_name = name;
    auto e = detect::tls_try(spec, make_address("127.0.0.1"), 5s);
    ASSERT_FALSE(e) << name;
    EXPECT_EQ(e.error().category, DialCategory::tls_setup) << name;
  }
}

TEST(Tls, RefusedPortIsADialError) {
  auto e = detect::tls_try(spec_for(closed_port(), "localhost"), make_address("127.0.0.1"), 5s);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().category, DialCategory::refused);
}

}  // namespace
}  // namespace orlind::net
