// Texts and small pure functions of network access.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include "net/asio_bridge.h"
#include "net/close_forms.h"
#include "net/endpoints/endpoints.h"
#include "net/failure_kind.h"
#include "net/netcheck/get.h"
#include "net/path_spec.h"
#include "net/strategy/clean.h"
#include "net/transport_error.h"

namespace orlind::net {
namespace {

// The array index is the stored code, so the order of the names matters: code 3 must give
// "refused", and a name put in the middle would shift the codes after it. Code and name both have
// to lead to the same kind.
TEST(FailureKind, CodesAndStoredNamesRoundTrip) {
  const char* names[] = {"bad_address", "dns", "dns_timeout", "refused", "tcp_reset", "tcp_timeout",
                         "tls_reset", "tls_timeout", "tls", "http", "ws", "freeze16k", "stall",
                         "hello", "other", "paused"};
  for (unsigned code = 0; code < 16; ++code) {
    auto kind = failure_kind_from_code(code);
    ASSERT_TRUE(kind);
    EXPECT_EQ(failure_kind_name(*kind), names[code]);
    EXPECT_EQ(failure_kind_from_name(names[code]), kind);
  }
  // Sixteen names take the codes 0 to 15, so 16 is the first code out of range. Name lookup is
  // exact: a different case or an empty name gives no kind.
  EXPECT_FALSE(failure_kind_from_code(16));
  EXPECT_FALSE(failure_kind_from_name("DNS"));
  EXPECT_FALSE(failure_kind_from_name(""));
}

// connect_failed takes either a DialError, whose category decides the kind, or a bare text, which
// counts as a WebSocket failure. Replaced, revoked and update_required carry no kind, so code that
// reads failure_kind() has to handle an empty value.
TEST(TransportError, TextsAndKinds) {
  struct Case {
    TransportError e;
    std::string text;
    std::optional<FailureKind> kind;
  } cases[] = {
      {TransportError::bad_url("unsupported scheme"), "bad server url: unsupported scheme",
       FailureKind::bad_address},
      {TransportError::connect_failed(DialError{DialCategory::refused, "Connection refused"}),
       "connection failed: Connection refused", FailureKind::refused},
      {TransportError::connect_failed(DialError{DialCategory::tls_reset, "reset"}),
       "connection failed: reset", FailureKind::tls_reset},
      {TransportError::connect_failed(DialError{DialCategory::http, "HTTP 403"}),
       "connection failed: HTTP 403", FailureKind::http},
      {TransportError::connect_failed("websocket upgrade: bad accept"),
       "connection failed: websocket upgrade: bad accept", FailureKind::ws},
      {TransportError::closed(), "connection closed", FailureKind::ws},
      {TransportError::stalled(), "connection stalled", FailureKind::freeze16k},
      {TransportError::replaced(), "replaced by a newer connection of this device", std::nullopt},
      {TransportError::revoked(), "device revoked", std::nullopt},
      {TransportError::update_required(), "this version must be updated", std::nullopt},
      {TransportError::websocket("bad frame"), "websocket: bad frame", FailureKind::ws},
      {TransportError::malformed_frame("text message"), "malformed server frame: text message",
       FailureKind::ws},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.text(), c.text);
    EXPECT_EQ(c.e.failure_kind(), c.kind) << c.text;
  }
}

// The same system error gets a different category depending on the flag given to dial_error_from.
// With the flag set, eof turns from reset into tls_reset and timed_out from timeout into
// tls_timeout; even connection_refused becomes tls_reset. A truncated TLS stream is treated like
// eof, and would_block like a timeout.
TEST(DialError, SystemErrorsMapByKindAndPhase) {
  namespace ae = boost::asio::error;
  struct Case {
    boost::system::error_code ec;
    DialCategory outside;
    DialCategory during;
  } cases[] = {
      {ae::connection_refused, DialCategory::refused, DialCategory::tls_reset},
      {ae::connection_reset, DialCategory::reset, DialCategory::tls_reset},
      {ae::connection_aborted, DialCategory::reset, DialCategory::tls_reset},
      {ae::eof, DialCategory::reset, DialCategory::tls_reset},
      {boost::asio::ssl::error::stream_truncated, DialCategory::reset, DialCategory::tls_reset},
      {ae::timed_out, DialCategory::timeout, DialCategory::tls_timeout},
      {ae::would_block, DialCategory::timeout, DialCategory::tls_timeout},
      {ae::host_unreachable, DialCategory::other, DialCategory::tls},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dial_error_from(c.ec, false).category, c.outside) << c.ec.message();
    EXPECT_EQ(dial_error_from(c.ec, true).category, c.during) << c.ec.message();
  }
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  // Note that the plain timeout category is reported as a TCP timeout.
  EXPECT_EQ((DialError{DialCategory::resolve, ""}.failure_kind()), FailureKind::dns);
  EXPECT_EQ((DialError{DialCategory::resolve_timeout, ""}.failure_kind()), FailureKind::dns_timeout);
  EXPECT_EQ((DialError{DialCategory::timeout, ""}.failure_kind()), FailureKind::tcp_timeout);
  EXPECT_EQ((DialError{DialCategory::tls_timeout, ""}.failure_kind()), FailureKind::tls_timeout);
  EXPECT_EQ((DialError{DialCategory::tls_setup, ""}.failure_kind()), FailureKind::tls);
  EXPECT_EQ((DialError{DialCategory::stall, ""}.failure_kind()), FailureKind::stall);
  EXPECT_EQ((DialError{DialCategory::paused, ""}.failure_kind()), FailureKind::paused);
}

TEST(CloseForms, TableGivesTheEngineTexts) {
  EXPECT_EQ(close_forms::from_close_code(close_forms::kReplaced)->text(),
            "replaced by a newer connection of this device");
  EXPECT_EQ(close_forms::from_close_code(close_forms::kRevoked)->text(), "device revoked");
  EXPECT_EQ(close_forms::from_close_code(close_forms::kUpdateRequired)->text(),
            "this version must be updated");
  // 1000 is the normal WebSocket closure. A code without an entry gives an empty result, and the
  // caller has to choose the error itself.
  EXPECT_FALSE(close_forms::from_close_code(1000));
  EXPECT_FALSE(close_forms::from_close_code(4000));
}

TEST(PathSpec, FromUrlAcceptsTheFourSchemes) {
  struct Case {
    const char* url;
    const char* host;
    std::uint16_t port;
    bool tls;
    const char* base;
    const char* ws;
  } cases[] = {
      {"https://chat.example.org", "chat.example.org", 443, true, "", "/v1/ws"},
      {"  https://chat.example.org/  \n", "chat.example.org", 443, true, "", "/v1/ws"},
      {"http://127.0.0.1:8080/base//?q=1#f", "127.0.0.1", 8080, false, "/base", "/base/v1/ws"},
      {"wss://h.test:444/v1/ws", "h.test", 444, true, "/v1/ws", "/v1/ws"},
      {"ws://[::1]:9000/v1/ws", "::1", 9000, false, "/v1/ws", "/v1/ws"},
      {"wss://[2001:db8::1]", "2001:db8::1", 443, true, "", "/"},
  };
  for (const auto& c : cases) {
    auto s = PathSpec::from_url(c.url);
    ASSERT_TRUE(s) << c.url << ": " << s.error();
    EXPECT_EQ(s->host, c.host);
    // The host is stored without IPv6 brackets, and the server name follows it even when the host
    // is an address.
    EXPECT_EQ(s->server_name, c.host);
    EXPECT_EQ(s->port, c.port);
    EXPECT_EQ(s->tls, c.tls);
    EXPECT_EQ(s->base_path, c.base);
    EXPECT_EQ(s->ws_path, c.ws);
    // Parsing fills in no address, not even when the host is an address literal such as 127.0.0.1.
    EXPECT_FALSE(s->addr);
  }
}

TEST(PathSpec, FromUrlRefusesBadUrls) {
  struct Case {
    const char* url;
    const char* why;
  } cases[] = {
      {"ftp://h", "unsupported scheme"},
      {"HTTPS://h", "unsupported scheme"},
      {"h.example", "unsupported scheme"},
      {"", "unsupported scheme"},
      {"https://", "missing host"},
      {"https:///path", "missing host"},
      {"https://:443", "missing host"},
      {"https://h:", "bad port"},
      {"https://h:0", "bad port"},
      {"https://h:65536", "bad port"},
      {"https://h:12a", "bad port"},
      {"https://h:999999", "bad port"},
      {"https://user:pw@h", "credentials in url"},
      {"https://h h", "bad host"},
      {"https://[::1", "bad host"},
      {"https://[1.2.3.4]", "bad host"},
      {"https://[::1]x", "bad host"},
      {"https://h%00", "bad host"},
      {"https://h/a b", "bad path"},
  };
  for (const auto& c : cases) {
    auto s = PathSpec::from_url(c.url);
    ASSERT_FALSE(s) << c.url;
    EXPECT_EQ(s.error(), c.why) << c.url;
  }
}

// Which port is the default depends on the scheme: 443 is left out under https but kept under
// http. The brackets that from_url strips from an IPv6 host are put back here.
TEST(PathSpec, AuthorityBracketsIpv6AndOmitsDefaultPorts) {
  EXPECT_EQ(PathSpec::from_url("https://h.test")->authority(), "h.test");
  EXPECT_EQ(PathSpec::from_url("https://h.test:8443")->authority(), "h.test:8443");
  EXPECT_EQ(PathSpec::from_url("http://h.test:80")->authority(), "h.test");
  EXPECT_EQ(PathSpec::from_url("http://h.test:443")->authority(), "h.test:443");
  EXPECT_EQ(PathSpec::from_url("wss://[::1]:444")->authority(), "[::1]:444");
  EXPECT_EQ(PathSpec::from_url("https://[::1]")->authority(), "[::1]");
}

TEST(Loopback, HostsThatMayCarryATokenInClear) {
  for (const char* h : {"localhost", "LocalHost", "127.0.0.1", "127.9.8.7", "::1", "[::1]"}) {
    EXPECT_TRUE(is_loopback_host(h)) << h;
  }
  for (const char* h : {"localhost.evil.test", "128.0.0.1", "10.0.0.1", "::2", "", "0.0.0.0"}) {
    EXPECT_FALSE(is_loopback_host(h)) << h;
  }
}

// A path that already lies under the base is not prefixed twice, and the comparison stops at a
// segment boundary: under "/api", "/api/healthz" stays as it is while "/apiary" becomes
// "/api/apiary". The query of the base is dropped, but the query of the path is kept.
TEST(UnderBase, PlacesThePathUnderTheBase) {
  struct Case {
    const char* base;
    const char* path;
    const char* out;
  } cases[] = {
      {"https://h", "/healthz", "/healthz"},
      {"https://h/", "/healthz", "/healthz"},
      {"https://h/api", "/healthz", "/api/healthz"},
      {"https://h/api///", "/healthz", "/api/healthz"},
      {"https://h/api?x=1#f", "/healthz", "/api/healthz"},
      {"https://h/api", "/api/healthz", "/api/healthz"},
      {"https://h/api", "/api", "/api"},
      {"https://h/api", "/apiary", "/api/apiary"},
      {"https://h:8443/a/b", "/v1/netcheck/blob?size=65536", "/a/b/v1/netcheck/blob?size=65536"},
  };
  for (const auto& c : cases) EXPECT_EQ(netcheck::under_base(c.base, c.path), c.out) << c.base;
}

TEST(Clean, TrimsWhiteSpaceAndTrailingSlashes) {
  EXPECT_EQ(strategy::clean("  https://h/// "), "https://h");
  EXPECT_EQ(strategy::clean("\u00a0https://h/\u2003"), "https://h");
  EXPECT_EQ(strategy::clean("https://h/a/"), "https://h/a");
  EXPECT_EQ(strategy::clean(" / "), "");
  EXPECT_EQ(strategy::clean(""), "");
}

TEST(Endpoints, PrimaryFirstCleanedWithoutRepeats) {
  Endpoints e(" https://a/ ", {"https://b", "https://a", "", "https://b//", "https://c"});
  EXPECT_EQ(e.urls(), (std::vector<std::string>{"https://a", "https://b", "https://c"}));
  EXPECT_EQ(e.current(), "https://a");
  EXPECT_EQ(e.retry_delay(), std::chrono::seconds(1800));

  // An empty primary is dropped, and the first of the others takes its place at the head of the
  // list.
  Endpoints only_others("", {"https://b"}, std::chrono::seconds(5));
  EXPECT_EQ(only_others.urls(), (std::vector<std::string>{"https://b"}));
  EXPECT_EQ(only_others.retry_delay(), std::chrono::seconds(5));

  // When nothing is left after cleaning, the list holds one empty string instead of having no
  // elements.
  Endpoints none(" ", {"/", ""});
  EXPECT_EQ(none.urls(), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace orlind::net
