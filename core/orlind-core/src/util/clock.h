#pragma once

// Injectable time sources. Code with timers takes a `const Clock&` so tests can
// drive time with a ManualClock instead of sleeping.
//  - monotonic: never goes back, stops while the machine sleeps (steady_clock);
//  - boot: never goes back and keeps counting through sleep (CLOCK_BOOTTIME);
//  - wall: milliseconds since the Unix epoch, may jump.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace orlind::util {

// A std::chrono clock over CLOCK_BOOTTIME.
struct BootClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

using MonoTime = std::chrono::steady_clock::time_point;
using BootTime = BootClock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime monotonic() const = 0;
  virtual BootTime boot() const = 0;
  virtual std::int64_t wall_ms() const = 0;
};

// The real clocks of the machine.
class SystemClock final : public Clock {
 public:
  MonoTime monotonic() const override;
  BootTime boot() const override;
  std::int64_t wall_ms() const override;
};

// The process-wide real clock.
const Clock& system_clock();

// Wall-clock milliseconds since the Unix epoch from the real clock.
std::int64_t now_ms();

// A clock that moves only when told; safe to read and move from any thread.
class ManualClock final : public Clock {
 public:
  // Starts at the given wall time; the monotonic and boot clocks start at an
  // arbitrary non-zero point.
  explicit ManualClock(std::int64_t wall_ms = 1'700'000'000'000);

  MonoTime monotonic() const override;
  BootTime boot() const override;
  std::int64_t wall_ms() const override;

  // Moves all three clocks forward.
  void advance(std::chrono::nanoseconds by);
  // Moves the boot and wall clocks but not the monotonic one, as a suspended machine does.
  void sleep(std::chrono::nanoseconds by);
  // Sets the wall clock alone (a user changing the time); the others stay.
  void set_wall_ms(std::int64_t wall_ms);

 private:
  std::atomic<std::int64_t> mono_ns_;
  std::atomic<std::int64_t> boot_ns_;
  std::atomic<std::int64_t> wall_ns_;
};

}  // namespace orlind::util
