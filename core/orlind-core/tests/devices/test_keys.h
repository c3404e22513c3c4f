// Key pairs for the trust and safety-number tests.
#pragma once

#include <algorithm>

#include "messenger/records/devices/user_record.h"

namespace orlind::messenger::devices::test_keys {

// An Ed25519 half of `ed` bytes and a Curve25519 half of `curve` bytes.
inline KeyPair pair_of(std::uint8_t ed, std::uint8_t curve) {
  KeyPair p;
  std::fill(p.begin(), p.begin() + 32, ed);
  std::fill(p.begin() + 32, p.end(), curve);
  return p;
}

}  // namespace orlind::messenger::devices::test_keys
