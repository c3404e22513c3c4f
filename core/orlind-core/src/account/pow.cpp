#include "account/pow.h"

#include "accounts.pb.h"

namespace orlind::account::accounts {

std::expected<v1::PowSolution, ApiError> solve_pow(const v1::PowChallenge& challenge,
                                                   const PowLimits& limits) {
  proto::PowOptions options;
  options.deadline = std::chrono::steady_clock::now() + limits.budget;
  options.stop = limits.stop;
  auto solution = proto::solve_pow(challenge, options);
  if (solution) return std::move(*solution);
  if (solution.error().kind == proto::ProtoErrorKind::Cancelled) {
    return std::unexpected(ApiError::network(std::move(solution.error().message)));
  }
  return std::unexpected(ApiError::bad_response(std::move(solution.error().message)));
}

}  // namespace orlind::account::accounts
