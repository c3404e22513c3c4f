#pragma once

// Receipt kinds: the numbers a Receipt carries on the wire and a receipt row keeps (the
// highest one seen from a device). 3 and values above 4 mean nothing.

#include <cstdint>

namespace orlind::store {

enum class ReceiptKind : std::uint8_t { none = 0, delivered = 1, read = 2, opened = 4 };

}  // namespace orlind::store
