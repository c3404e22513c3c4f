#include "util/clock.h"

#include <time.h>

namespace orlind::util {

BootClock::time_point BootClock::now() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

MonoTime SystemClock::monotonic() const {
  return std::chrono::steady_clock::now();
}

BootTime SystemClock::boot() const {
  return BootClock::now();
}

std::int64_t SystemClock::wall_ms() const {
  return now_ms();
}

const Clock& system_clock() {
  // Never destroyed: threads still running while the process exits (a call
  // the app left in flight) may read the time after static destructors ran.
  static const SystemClock* const clock = new SystemClock;
  return *clock;
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
constexpr std::int64_t kManualStartNs = 1'000'000'000'000;  // 1000 s past an arbitrary origin
}

ManualClock::ManualClock(std::int64_t wall_ms)
    : mono_ns_(kManualStartNs), boot_ns_(kManualStartNs), wall_ns_(wall_ms * 1'000'000) {}

MonoTime ManualClock::monotonic() const {
  return MonoTime(std::chrono::nanoseconds(mono_ns_.load()));
}

BootTime ManualClock::boot() const {
  return BootTime(std::chrono::nanoseconds(boot_ns_.load()));
}

std::int64_t ManualClock::wall_ms() const {
  std::int64_t ns = wall_ns_.load();
  // floor division, so times before the epoch round down like the real clock
  return ns >= 0 ? ns / 1'000'000 : -((-ns + 999'999) / 1'000'000);
}

void ManualClock::advance(std::chrono::nanoseconds by) {
  mono_ns_ += by.count();
  boot_ns_ += by.count();
  wall_ns_ += by.count();
}

void ManualClock::sleep(std::chrono::nanoseconds by) {
  boot_ns_ += by.count();
  wall_ns_ += by.count();
}

void ManualClock::set_wall_ms(std::int64_t wall_ms) {
  wall_ns_ = wall_ms * 1'000'000;
}

}  // namespace orlind::util
