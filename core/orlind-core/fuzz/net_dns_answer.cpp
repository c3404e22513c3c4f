// DNS answers from a DNS-over-HTTPS resolver, read for both address types.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/doh/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> msg(data, size);
  (void)orlind::net::doh::parse_answer(msg, "chat.example", orlind::net::doh::kTypeA);
  (void)orlind::net::doh::parse_answer(msg, "chat.example", orlind::net::doh::kTypeAAAA);
  return 0;
}
