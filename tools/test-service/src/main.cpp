// Runs the test service on its own, for manual runs and for tests that want it
// as a child process. Prints its URLs, signing key and CA, then serves until
// standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "service.h"

int main() {
  auto svc = orlind::testsvc::TestService::start();
  if (!svc) {
    std::cerr << "orlind-test-service: " << svc.error().message << "\n";
    return 1;
  }
  std::cout << "https " << (*svc)->https_url() << "\n"
            << "http " << (*svc)->http_url() << "\n"
            << "signing-key " << (*svc)->signing_key_base64() << "\n"
            << (*svc)->ca_pem() << std::flush;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  (*svc)->stop();
  return 0;
}
