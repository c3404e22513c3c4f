// Signed documents from outside, checked under a fixed key.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/endpoints/signed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A valid Ed25519 public key (the RFC 8032 test key 1).
  static const char* kKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
  auto out = orlind::net::endpoints::verify_signed(std::span(data, size), kKey);
  (void)out;
  // The first bytes may be a key text too.
  if (size > 44) {
    std::string_view key(reinterpret_cast<const char*>(data), 44);
    (void)orlind::net::endpoints::verify_signed(std::span(data + 44, size - 44), key);
  }
  return 0;
}
