#include "proto/proof_of_work.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <thread>
#include <vector>

#include "accounts.pb.h"
#include "proto/bytes_out.h"

namespace orlind::proto {
namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
constexpr unsigned kCheckEvery = 1024;

void put_be64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

struct Search {
  crypto::Sha256 prefix;  // the challenge already absorbed
  std::uint32_t bits = 0;
  std::chrono::steady_clock::time_point deadline;
  std::stop_token stop;
  std::atomic<std::uint64_t> best{kNone};
  std::atomic<bool> timed_out{false};
  std::atomic<bool> cancelled{false};

  bool hit(std::uint64_t counter) const {
    crypto::Sha256 st = prefix;
    std::uint8_t be[8];
    put_be64(be, counter);
    st.update(be);
    return leading_zero_bits(st.finish()) >= bits;
  }

  void run(std::uint64_t start, std::uint64_t stride) {
    unsigned n = 0;
    for (std::uint64_t c = start; c < best.load(std::memory_order_relaxed); c += stride) {
      if (++n == kCheckEvery) {
        n = 0;
        if (stop.stop_requested()) {
          cancelled = true;
          return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
          timed_out = true;
          return;
        }
      }
      if (hit(c)) {
        std::uint64_t cur = best.load();
        while (c < cur && !best.compare_exchange_weak(cur, c)) {
        }
        return;
      }
      if (c > kNone - stride) return;
    }
  }
};

}  // namespace

unsigned leading_zero_bits(const crypto::Sha256Digest& digest) {
  unsigned bits = 0;
  for (std::uint8_t b : digest) {
    if (b == 0) {
      bits += 8;
      continue;
    }
    bits += static_cast<unsigned>(std::countl_zero(b));
    break;
  }
  return bits;
}

bool pow_solution_valid(std::string_view challenge, std::uint64_t counter,
                        std::uint32_t difficulty_bits) {
  std::uint8_t be[8];
  put_be64(be, counter);
  return leading_zero_bits(crypto::sha256({crypto::bytes_of(challenge), be})) >= difficulty_bits;
}

std::expected<v1::PowSolution, ProtoError> solve_pow(const v1::PowChallenge& challenge,
                                                     const PowOptions& options) {
  if (challenge.difficulty_bits() > kMaxPowDifficultyBits) {
    return std::unexpected(ProtoError{ProtoErrorKind::TooHard, std::string(kPowTooHard)});
  }
  const auto now = std::chrono::steady_clock::now();
  const auto deadline = options.deadline.value_or(now + kDefaultPowBudget);

  Search s;
  s.prefix.update(crypto::bytes_of(challenge.challenge()));
  s.bits = challenge.difficulty_bits();
  s.deadline = deadline;
  s.stop = options.stop;

  unsigned threads = options.threads;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  if (s.bits <= 12) threads = 1;  // a few thousand hashes: not worth a thread
  if (threads == 1) {
    s.run(0, 1);
  } else {
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back([&s, i, threads] { s.run(i, threads); });
  }

  const std::uint64_t found = s.best.load();
  if (found == kNone) {
    if (s.cancelled) {
      return std::unexpected(ProtoError{ProtoErrorKind::Cancelled, std::string(kPowCancelled)});
    }
    return std::unexpected(ProtoError{ProtoErrorKind::TimedOut, std::string(kPowTimedOut)});
  }
  v1::PowSolution solution;
  solution.set_challenge(challenge.challenge());
  std::string counter(8, '\0');
  put_be64(reinterpret_cast<std::uint8_t*>(counter.data()), found);
  solution.set_counter(std::move(counter));
  return solution;
}

}  // namespace orlind::proto
