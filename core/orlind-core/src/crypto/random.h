#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

namespace orlind::crypto {

// The process's cryptographically secure generator (libsodium's randombytes, thread-safe).
void random_fill(std::span<std::uint8_t> out);
Bytes random_bytes(std::size_t n);
SecretBytes random_secret(std::size_t n);
// A uniformly distributed value in [0, upper); 0 when upper is 0.
std::uint32_t random_below(std::uint32_t upper);

template <std::size_t N>
std::array<std::uint8_t, N> random_array() {
  std::array<std::uint8_t, N> out;
  random_fill(out);
  return out;
}

template <std::size_t N>
SecretArray<N> random_key() {
  SecretArray<N> out;
  random_fill(out.span());
  return out;
}

}  // namespace orlind::crypto
