#pragma once
// The store's name for the shared receipt kinds (util/kinds.h).
#include "util/kinds.h"

namespace orlind::store {

using util::ReceiptKind;

}  // namespace orlind::store
