// The proof of work that stands in for a verification code, as the account calls use it.
#pragma once

#include <expected>

#include "account/api_error.h"
#include "accounts.pb.h"
#include "proto/proof_of_work.h"

namespace orlind::account::accounts {

// The lowest counter whose SHA-256 over challenge || counter (8 bytes big-endian) has at least
// `difficulty_bits` leading zero bits. A difficulty above the ceiling, or a search that runs
// past the deadline or the challenge's expiry, fails as a bad response (the service asked for
// what cannot be given); a stopped search fails as a network error.
std::expected<v1::PowSolution, ApiError> solve_pow(const v1::PowChallenge& challenge,
                                                   const proto::PowOptions& options = {});

}  // namespace orlind::account::accounts
