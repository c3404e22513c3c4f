#pragma once
// The server-corrected clock of one open messenger: the machine's wall time moved by the
// offset learned from the server. A reading ahead of the corrected time holds the clock while
// the corrected time catches up (a wall clock set back), but once the service has given a
// time only by ten minutes at most, so no answer can hold it still for long; and a mark
// loaded after a restart is believed only a day and ten minutes ahead. Every rule that
// compares with a time the service or a peer produced reads it.
//
// Beside it runs the time elapsed here: the machine's boot clock, carried across restarts by
// the wall clock's time between a save and the next load (never less than none). Nothing
// the service or a wrong wall clock says while the messenger is open moves it, so a timer
// measured on it has run here.
//
// One mutex over the fields, held only for the arithmetic; the store is read and written
// outside it. Stored as meta "server_clock": the offset and the largest time ever learned or
// handed out, 8 bytes big-endian each; and as meta "local_clock": the time elapsed here and
// the wall time at the save, likewise.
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
inline constexpr const char* kLocalClockMeta = "local_clock";

// The service's clock is trusted within bounds only: one wrong answer must not move this
// clock for good, or every disappearing and view-once message would expire. A server time at
// or below 0 or past the year 2100 is garbage and never learned. An offset within a day of
// this machine's own clock is taken from any hello. Any move past that, however small, is
// taken only once every hello and acceptance over an hour has asked for the same offset, and
// then no farther than two weeks from this machine's clock: what the service can choose stays
// within what the machine's own clock bounds. Until it has held the clock moves a day toward
// it at most, and nothing past that is learned or saved. A time an acceptance carries raises
// the clock at most ten minutes past the corrected time.
inline constexpr std::int64_t kLatestServerMs = 4'102'444'800'000;  // 2100-01-01
inline constexpr std::int64_t kNearOffsetMs = 86'400'000;
inline constexpr std::int64_t kFarOffsetMs = 14 * kNearOffsetMs;
inline constexpr std::int64_t kOffsetAgreeMs = 60'000;
inline constexpr std::chrono::milliseconds kOffsetHold{3'600'000};
inline constexpr std::int64_t kMaxNoteLeadMs = 600'000;
// How far past the corrected time a reading already given holds the clock once a server time
// was seen; and how far a loaded mark is believed, a day more for a wall clock set back.
inline constexpr std::int64_t kMarkLeadMs = kMaxNoteLeadMs;
inline constexpr std::int64_t kLoadedMarkLeadMs = kNearOffsetMs + kMarkLeadMs;
constexpr bool plausible_server_time(std::int64_t server_ms) {
  return server_ms > 0 && server_ms <= kLatestServerMs;
}

class Clock {
 public:
  // `source` gives the wall, monotonic and boot times and must outlive the clock.
  explicit Clock(const util::Clock& source);
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  // Takes the offset and the high-water mark from the stored record; a missing record or
  // one of another length starts both at 0, and so does an offset no rule of this clock
  // could have learned. The mark is believed at most a day and ten minutes past the wall
  // clock moved by the offset. Only a failing read is an error.
  std::expected<void, store::StoreError> load(store::Store& st);
  // Writes both records: the offset and the high-water mark, and the time elapsed here.
  std::expected<void, store::StoreError> save(store::Store& st) const;

  std::int64_t now_ms() const;
  std::int64_t offset_ms() const;
  // The time elapsed on this computer, in ms from an arbitrary start that a restart keeps.
  std::int64_t here_ms() const;
  // How far this machine's wall clock is from the service's, when an hour of answers has
  // held it beyond the two weeks this clock corrects; 0 otherwise.
  std::int64_t machine_off_ms() const;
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
  // Takes a far offset that held or was asked for again. Under the lock.
  void take_far(std::int64_t asked);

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
  // The largest time learned or handed out, lowered to what the lead above allows.
  mutable std::int64_t high_water_ = 0;
  std::int64_t machine_off_ = 0;
  // The time elapsed here at `here_boot_`.
  std::int64_t here_base_ = 0;
  util::BootTime here_boot_;
};

}  // namespace orlind::messenger::expiry
