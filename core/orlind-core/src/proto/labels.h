// Fixed labels of the protocol layer. Those marked "ours" are left to this implementation
// by the protocol; they must stay the same on every client and at the service.
#pragma once

#include <string_view>

namespace orlind::proto::labels {

inline constexpr std::string_view kEnvelopeId = "orlind/envelope-id/v1";  // 21 bytes
// Ours: signs a device's route key (19 bytes).
inline constexpr std::string_view kRouteKeySigning = "orlind/route-key/v1";

static_assert(kEnvelopeId.size() == 21);
static_assert(kRouteKeySigning.size() == 19);

}  // namespace orlind::proto::labels
