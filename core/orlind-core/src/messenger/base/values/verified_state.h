// Whether a peer's keys are verified, apart from the trust records that decide it: the
// safety screens read the state and need no more.
#pragma once

namespace orlind::messenger::devices {

enum class VerifiedState { unverified, verified, broken };

}  // namespace orlind::messenger::devices
