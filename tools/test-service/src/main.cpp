// Runs the test service on its own, for manual runs and for tests that want it
// as a child process. Prints its URLs, signing key and CA, then serves until
// standard input closes. Its log (verification codes among it, so a person can
// type them in) goes to standard error.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "service.h"

int main() {
  orlind::testsvc::Options options;
  options.log = [](std::string_view line) { std::cerr << "orlind-test-service: " << line << "\n"; };
  auto svc = orlind::testsvc::TestService::start(std::move(options));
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
