#pragma once
// Fixed values that the fuzz targets and their seed corpus share.
#include "net/detect/stun.h"

namespace orlind::fuzz {

// The STUN target checks every input as an answer to a request with this id,
// so the fuzzer must find the id rather than be handed it by its own input.
inline constexpr net::detect::StunTransactionId kStunTransactionId = {
    0x6f, 0x72, 0x6c, 0x69, 0x6e, 0x64, 0x2d, 0x66, 0x75, 0x7a, 0x7a, 0x31};

}  // namespace orlind::fuzz
