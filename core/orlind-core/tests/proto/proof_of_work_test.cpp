/*
 * Checks the search for a counter whose hash with the challenge starts with enough zero bits.
 * Results are compared with a plain upward search, and the refusals cover difficulty, deadline and
 * cancelling.
 */
#include "proto/proof_of_work.h"

#include <gtest/gtest.h>

#include "accounts.pb.h"

namespace orlind::proto {
namespace {

// Reads the counter as big-endian: bytes ending 01 00 give 256.
std::uint64_t counter_of(const v1::PowSolution& s) {
  std::uint64_t v = 0;
  for (unsigned char c : s.counter()) v = (v << 8) | c;
  return v;
}

// The lowest solving counter, by plain search.
std::uint64_t brute_force(const std::string& challenge, std::uint32_t bits) {
  // There is no upper bound, so use it for low difficulties only; 16 bits take about 65536 tries
  // on average.
  for (std::uint64_t c = 0;; ++c) {
    if (pow_solution_valid(challenge, c, bits)) return c;
  }
}

TEST(ProofOfWork, LeadingZeroBits) {
  crypto::Sha256Digest d{};
  EXPECT_EQ(leading_zero_bits(d), 256u);
  d[0] = 0x80;
  EXPECT_EQ(leading_zero_bits(d), 0u);
  d[0] = 0x00;
  d[1] = 0x01;
  // Eight zero bits from the first byte and seven from 0x01.
  EXPECT_EQ(leading_zero_bits(d), 15u);
}

TEST(ProofOfWork, FindsTheLowestCounter) {
  for (std::uint32_t bits : {0u, 4u, 8u, 12u, 16u}) {
    for (unsigned threads : {1u, 4u}) {
      v1::PowChallenge ch;
      ch.set_challenge("challenge-" + std::to_string(bits));
      ch.set_difficulty_bits(bits);
      auto s = solve_pow(ch, {.threads = threads});
      ASSERT_TRUE(s) << s.error().message;
      EXPECT_EQ(s->challenge(), ch.challenge());
      ASSERT_EQ(s->counter().size(), 8u);
      EXPECT_TRUE(pow_solution_valid(ch.challenge(), counter_of(*s), bits));
      // With four threads the first hit need not be the lowest, yet the lowest must be returned.
      EXPECT_EQ(counter_of(*s), brute_force(ch.challenge(), bits)) << bits << "/" << threads;
    }
  }
}

TEST(ProofOfWork, RefusesDifficultyAboveTheCeiling) {
  v1::PowChallenge ch;
  ch.set_difficulty_bits(33);
  auto s = solve_pow(ch);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, ProtoErrorKind::TooHard);
  ch.set_difficulty_bits(200);
  EXPECT_EQ(solve_pow(ch).error().kind, ProtoErrorKind::TooHard);
}

TEST(ProofOfWork, StopsAtItsDeadline) {
  v1::PowChallenge ch;
  ch.set_challenge("hard");
  ch.set_difficulty_bits(32);
  // The deadline has already passed, and 32 bits need about four billion tries.
  auto s = solve_pow(ch, {.threads = 2, .deadline = std::chrono::steady_clock::now()});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, ProtoErrorKind::TimedOut);
  EXPECT_EQ(s.error().message, "proof of work timed out");
}

TEST(ProofOfWork, Cancellable) {
  std::stop_source stop;
  // Stopped before the search begins, so the outcome does not depend on timing.
  stop.request_stop();
  v1::PowChallenge ch;
  ch.set_challenge("cancel");
  ch.set_difficulty_bits(32);
  auto s = solve_pow(ch, {.threads = 3, .stop = stop.get_token()});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, ProtoErrorKind::Cancelled);
}

}  // namespace
}  // namespace orlind::proto
