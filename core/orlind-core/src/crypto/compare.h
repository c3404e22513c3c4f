#pragma once

#include "crypto/bytes.h"

namespace orlind::crypto {

// Constant-time comparison of secret values (MACs, tags, keys). Lengths are not secret: two
// views of different length compare unequal at once.
bool constant_time_equal(ByteView a, ByteView b);

// True when every byte is zero, in constant time.
bool is_all_zero(ByteView bytes);

}  // namespace orlind::crypto
