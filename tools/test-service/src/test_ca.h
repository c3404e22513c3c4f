#pragma once
// A certificate authority made in memory when the service starts, and the
// server certificate it issues for 127.0.0.1 and "localhost". Clients take the
// CA certificate as their extra trust anchor.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "service_error.h"

namespace orlind::testsvc {

struct TestCa {
  std::string ca_pem;
  std::vector<std::uint8_t> ca_der;
  // The server's certificate followed by the CA's, and the server's key.
  std::string server_chain_pem;
  std::string server_key_pem;
};

// Fresh P-256 keys for both; valid from an hour ago for 30 days.
std::expected<TestCa, ServiceError> make_test_ca();

}  // namespace orlind::testsvc
