#include "crypto/random.h"

#include <sodium.h>

#include "crypto/sodium_init.h"

namespace orlind::crypto {

void random_fill(std::span<std::uint8_t> out) {
  ensure_sodium();
  if (!out.empty()) randombytes_buf(out.data(), out.size());
}

Bytes random_bytes(std::size_t n) {
  Bytes out(n);
  random_fill(out);
  return out;
}

SecretBytes random_secret(std::size_t n) {
  SecretBytes out(n);
  random_fill(out.span());
  return out;
}

std::uint32_t random_below(std::uint32_t upper) {
  ensure_sodium();
  if (upper == 0) return 0;
  return randombytes_uniform(upper);
}

}  // namespace orlind::crypto
