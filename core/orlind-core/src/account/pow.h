// The proof of work that stands in for a verification code, as the account calls use it.
#pragma once

#include <chrono>
#include <expected>
#include <stop_token>

#include "account/api_error.h"
#include "proto/proof_of_work.h"

namespace orlind::v1 {
class PowChallenge;
class PowSolution;
}  // namespace orlind::v1

namespace orlind::account::accounts {

// What bounds one search.
struct PowLimits {
  std::chrono::seconds budget = proto::kDefaultPowBudget;
  std::stop_token stop{};
};

// The lowest counter whose SHA-256 over challenge || counter (8 bytes big-endian) has at least
// `difficulty_bits` leading zero bits. A difficulty above the ceiling, or a search that runs
// past the budget, fails as a bad response (the service asked for what cannot be given); a
// stopped search fails as a network error. The challenge's expiry is left to the service: it is
// in the service's time, which this machine's clock may be days away from.
std::expected<v1::PowSolution, ApiError> solve_pow(const v1::PowChallenge& challenge,
                                                   const PowLimits& limits = {});

}  // namespace orlind::account::accounts
