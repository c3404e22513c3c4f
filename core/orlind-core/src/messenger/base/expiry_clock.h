#pragma once
// The server-corrected clock of one open messenger: the machine's wall time moved by the
// offset learned from the server, never running backwards, neither between two readings,
// nor across a restart, nor when the wall clock is set back. Every rule that compares with
// a time the service or a peer produced reads it.
//
// One mutex over the four fields, held only for the arithmetic; the store is read and
// written outside it. Stored as meta "server_clock": the offset and the largest time ever
// learned or handed out, 8 bytes big-endian each.
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <utility>

#include "store/store.h"
#include "util/clock.h"

namespace orlind::messenger::expiry {

inline constexpr const char* kClockMeta = "server_clock";

// The service's clock is trusted within bounds only: one wrong answer must not move this
// clock for good, since the clock never runs back and every disappearing and view-once
// message would expire. A server time at or below 0 or past the year 2100 is garbage and
// never learned. An offset within a day of this machine's own clock is taken from any hello.
// A farther one is taken only once every hello and acceptance over an hour has asked for the
// same offset, and then no farther than two weeks from this machine's clock: what the service
// can choose stays within what the machine's own clock bounds. Until it has held the clock
// moves a day toward it at most, and nothing past that is learned or saved. A time an
// acceptance carries raises the clock at most ten minutes past the corrected time.
inline constexpr std::int64_t kLatestServerMs = 4'102'444'800'000;  // 2100-01-01
inline constexpr std::int64_t kNearOffsetMs = 86'400'000;
inline constexpr std::int64_t kFarOffsetMs = 14 * kNearOffsetMs;
inline constexpr std::int64_t kOffsetAgreeMs = 60'000;
inline constexpr std::chrono::milliseconds kOffsetHold{3'600'000};
inline constexpr std::int64_t kMaxNoteLeadMs = 600'000;
constexpr bool plausible_server_time(std::int64_t server_ms) {
  return server_ms > 0 && server_ms <= kLatestServerMs;
}

class Clock {
 public:
  // `source` gives the wall and monotonic times and must outlive the clock.
  explicit Clock(const util::Clock& source) : source_(&source) {}
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  // Takes the offset and the high-water mark from the stored record; a missing record or
  // one of another length starts both at 0, and so does one whose offset no rule of this
  // clock could have learned (its mark is then believed only a day past the wall clock).
  // Only a failing read is an error.
  std::expected<void, store::StoreError> load(store::Store& st);
  // Writes the record: the offset and the larger of the high-water mark and the largest
  // time handed out.
  std::expected<void, store::StoreError> save(store::Store& st) const;

  std::int64_t now_ms() const;
  std::int64_t offset_ms() const;
  // Whether a server time was seen since open or a saved offset above zero was loaded.
  bool trusted() const;
  // The server's time at hand: learns the offset from it, within the bounds. False when the
  // time is garbage and nothing was learned.
  bool set_server_time(std::int64_t server_ms);
  // A server time seen on an answer: raises the clock to it, within the bound. It counts
  // toward or against a far offset a hello asked for, and may be the answer that finds it
  // held; otherwise the offset stays.
  void note_server_time(std::int64_t server_ms);
  // The time to record for something the service stamped `server_ms`: that time when it is
  // plausible, at most the acceptance lead past this clock's reading; this clock's reading
  // for garbage.
  std::int64_t stamp_or_now(std::int64_t server_ms) const;
  // The same bound for a time the service gave an event: 0 (no time) for garbage.
  std::int64_t bounded(std::int64_t server_ms) const;

 private:
  std::int64_t wall() const;
  // Weighs an offset a server time asked for against the far offset awaiting agreement;
  // true when that one has now held. Under the lock.
  bool far_offset_held(std::int64_t asked, util::BootTime at, bool from_hello);

  const util::Clock* source_;
  mutable std::mutex mutex_;
  std::optional<std::pair<util::MonoTime, std::int64_t>> anchor_;
  std::int64_t offset_ = 0;
  // A far offset a hello asked for, and when it was first asked, while it waits to hold.
  struct FarAsk {
    std::int64_t offset;
    util::BootTime since;
  };
  std::optional<FarAsk> far_ask_;
  std::int64_t high_water_ = 0;
  mutable std::int64_t last_given_ = 0;
};

}  // namespace orlind::messenger::expiry
