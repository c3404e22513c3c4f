#pragma once
// The server-corrected clock of one open messenger: the machine's wall time moved by the
// offset learned from the server, never running backwards, neither between two readings,
// nor across a restart, nor when the wall clock is set back. Every rule that compares with
// a time the service or a peer produced reads it.
//
// One mutex over the four fields, held only for the arithmetic; the store is read and
// written outside it. Stored as meta "server_clock": the offset and the largest time ever
// learned or handed out, 8 bytes big-endian each.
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
// never learned. One hello moves the learned offset at most a day; a larger move is taken
// whole once the next hello asks for the same offset again (within a minute), so a machine
// whose own clock is a week off is still corrected. A time an acceptance carries raises the
// clock at most ten minutes past the corrected time.
inline constexpr std::int64_t kLatestServerMs = 4'102'444'800'000;  // 2100-01-01
inline constexpr std::int64_t kMaxOffsetStepMs = 86'400'000;
inline constexpr std::int64_t kOffsetAgreeMs = 60'000;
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
  // one of another length starts both at 0. Only a failing read is an error.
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
  // A server time seen on an answer: raises the clock to it, within the bound; the offset
  // stays.
  void note_server_time(std::int64_t server_ms);
  // The time to record for something the service stamped `server_ms`: that time when it is
  // plausible, at most the acceptance lead past this clock's reading; this clock's reading
  // for garbage.
  std::int64_t stamp_or_now(std::int64_t server_ms) const;
  // The same bound for a time the service gave an event: 0 (no time) for garbage.
  std::int64_t bounded(std::int64_t server_ms) const;

 private:
  std::int64_t wall() const;

  const util::Clock* source_;
  mutable std::mutex mutex_;
  std::optional<std::pair<util::MonoTime, std::int64_t>> anchor_;
  std::int64_t offset_ = 0;
  // The offset the last hello asked for when it was farther than one step.
  std::optional<std::int64_t> asked_offset_;
  std::int64_t high_water_ = 0;
  mutable std::int64_t last_given_ = 0;
};

}  // namespace orlind::messenger::expiry
