// The proof of work that stands in for a verification code.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string_view>

#include "proto/error.h"
#include "crypto/hash.h"

namespace orlind::v1 {
class PowChallenge;
class PowSolution;
}  // namespace orlind::v1

namespace orlind::proto {

// The protocol sets no bound; a challenge above this would keep a device busy for hours.
inline constexpr std::uint32_t kMaxPowDifficultyBits = 32;
// Used when the caller gives no deadline.
inline constexpr std::chrono::seconds kDefaultPowBudget{120};

inline constexpr std::string_view kPowTooHard = "proof of work too hard";
inline constexpr std::string_view kPowTimedOut = "proof of work timed out";
inline constexpr std::string_view kPowCancelled = "proof of work cancelled";

struct PowOptions {
  unsigned threads = 0;  // 0: the machine's hardware threads, at most 8
  std::optional<std::chrono::steady_clock::time_point> deadline{};
  std::stop_token stop{};
};

// Finds the lowest counter whose hash has at least difficulty_bits leading zero bits. The
// challenge's expires_at_ms is the service's time, not this machine's: a computer whose clock is
// days ahead would read every challenge as expired and could never register, so only the
// deadline bounds the search and the service judges its own expiry.
std::expected<v1::PowSolution, ProtoError> solve_pow(const v1::PowChallenge& challenge,
                                                     const PowOptions& options = {});

unsigned leading_zero_bits(const crypto::Sha256Digest& digest);

bool pow_solution_valid(std::string_view challenge, std::uint64_t counter,
                        std::uint32_t difficulty_bits);

}  // namespace orlind::proto
