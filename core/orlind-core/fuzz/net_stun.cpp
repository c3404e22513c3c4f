// Datagrams from outside checked as STUN answers to one request of ours.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_ids.h"
#include "net/detect/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)orlind::net::detect::is_stun_answer(std::span(data, size),
                                            orlind::fuzz::kStunTransactionId);
  return 0;
}
