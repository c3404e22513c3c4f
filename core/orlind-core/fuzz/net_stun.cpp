// Datagrams from outside checked as STUN answers.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/detect/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orlind::net::detect::StunTransactionId id{};
  if (size >= 20) std::copy(data + 8, data + 20, id.begin());
  (void)orlind::net::detect::is_stun_answer(std::span(data, size), id);
  return 0;
}
