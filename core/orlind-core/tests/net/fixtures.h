#pragma once
// Shared pieces of the network tests: one test CA trusted as the extra
// anchor, and identities it issues for 127.0.0.1 and "localhost".
#include <chrono>
#include <string>

#include "net/config.h"
#include "net/test_pki.h"
#include "net/test_servers.h"

namespace orlind::net::testing {

// The CA trusted by the client for the whole test program.
inline const TestCa& trusted_ca() {
  static const TestCa ca = [] {
    TestCa c("Orlind Test Root");
    config::set_extra_anchor_pem(c.cert_pem());
    return c;
  }();
  return ca;
}

inline TlsIdentity identity(const TestCa& ca, LeafOptions options) {
  auto leaf = ca.issue(options);
  return {leaf.cert_pem, leaf.key_pem};
}

// A good certificate for "localhost" and 127.0.0.1.
inline TlsIdentity good_identity() {
  return identity(trusted_ca(), {{"localhost"}, {"127.0.0.1"}});
}

inline std::string loopback_url(const char* scheme, std::uint16_t port, const char* path = "") {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
}

using namespace std::chrono_literals;

}  // namespace orlind::net::testing
