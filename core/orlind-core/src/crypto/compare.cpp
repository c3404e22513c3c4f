#include "crypto/compare.h"

#include <sodium.h>

#include "crypto/secret_bytes.h"
#include "crypto/sodium_init.h"

namespace orlind::crypto {

bool constant_time_equal(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  return detail::constant_time_equal_raw(a.data(), b.data(), a.size());
}

bool is_all_zero(ByteView bytes) {
  ensure_sodium();
  return sodium_is_zero(bytes.data(), bytes.size()) == 1;
}

}  // namespace orlind::crypto
