#include "crypto/secret_bytes.h"

#include <sodium.h>

#include "crypto/sodium_init.h"

namespace orlind::crypto {

void wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) sodium_memzero(data, size);
}

namespace detail {
bool constant_time_equal_raw(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  ensure_sodium();
  if (n == 0) return true;
  return sodium_memcmp(a, b, n) == 0;
}
}  // namespace detail

void SecretBytes::append(ByteView more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }

void SecretBytes::resize(std::size_t n) {
  if (n < bytes_.size()) wipe(bytes_.data() + n, bytes_.size() - n);
  bytes_.resize(n, 0);
}

void SecretBytes::clear() {
  wipe(bytes_.data(), bytes_.size());
  bytes_.clear();
}

bool operator==(const SecretBytes& a, const SecretBytes& b) {
  if (a.size() != b.size()) return false;
  return detail::constant_time_equal_raw(a.data(), b.data(), a.size());
}

}  // namespace orlind::crypto
