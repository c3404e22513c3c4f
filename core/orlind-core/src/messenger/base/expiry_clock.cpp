#include "messenger/base/expiry_clock.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>

#include "util/expected.h"

namespace orlind::messenger::expiry {

namespace {

constexpr std::size_t kRecordSize = 16;

std::int64_t read_be(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return static_cast<std::int64_t>(v);
}

void write_be(std::uint8_t* p, std::int64_t value) {
  auto v = static_cast<std::uint64_t>(value);
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
}

std::int64_t elapsed_ms(std::chrono::nanoseconds since) {
  return since.count() < 0 ? 0
                           : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

}  // namespace

Clock::Clock(const util::Clock& source)
    : source_(&source), here_base_(wall()), here_boot_(source.boot()) {}

std::int64_t Clock::wall() const {
  return std::max<std::int64_t>(0, source_->wall_ms());
}

std::expected<void, store::StoreError> Clock::load(store::Store& st) {
  auto stored = st.meta(kClockMeta);
  ORLIND_TRY(stored);
  auto local = st.meta(kLocalClockMeta);
  ORLIND_TRY(local);
  const std::int64_t w = wall();
  const auto boot = source_->boot();
  std::int64_t offset = 0, high = 0;
  if (*stored && (*stored)->size() == kRecordSize) {
    offset = read_be((*stored)->data());
    high = std::min(read_be((*stored)->data() + 8), kLatestServerMs);
    // An offset past the far bound was never learned by these rules: the record is damaged,
    // or an older build took a service's far answer whole. The machine's own clock holds.
    if (offset < -kFarOffsetMs || offset > kFarOffsetMs) offset = 0;
    // Whatever the offset, a mark far ahead was raised by an answer these rules no longer
    // take, not by a clock that ran here: only a wall clock set back by up to a day since
    // is kept from running the clock back.
    high = std::min(high, w + offset + kLoadedMarkLeadMs);
  }
  // The time elapsed here goes on from the save by the wall clock's time since, which can
  // only be told by that clock; a wall clock set back counts as no time.
  std::int64_t here = w;
  if (*local && (*local)->size() == kRecordSize) {
    const std::int64_t saved = read_be((*local)->data());
    const std::int64_t saved_wall = read_be((*local)->data() + 8);
    if (saved >= 0 && saved <= kLatestServerMs && saved_wall >= 0 && saved_wall <= w)
      here = saved + std::min(w - saved_wall, kLatestServerMs);
    else if (saved >= 0 && saved <= kLatestServerMs)
      here = saved;
  }
  std::lock_guard lock(mutex_);
  offset_ = offset;
  far_ask_.reset();
  high_water_ = high;
  anchor_.reset();
  machine_off_ = 0;
  here_base_ = here;
  here_boot_ = boot;
  return {};
}

std::expected<void, store::StoreError> Clock::save(store::Store& st) const {
  std::array<std::uint8_t, kRecordSize> record{};
  std::array<std::uint8_t, kRecordSize> local{};
  const std::int64_t here = here_ms();
  const std::int64_t w = wall();
  {
    std::lock_guard lock(mutex_);
    write_be(record.data(), offset_);
    write_be(record.data() + 8, high_water_);
  }
  write_be(local.data(), here);
  write_be(local.data() + 8, w);
  ORLIND_TRY(st.set_meta(kClockMeta, record));
  return st.set_meta(kLocalClockMeta, local);
}

std::int64_t Clock::now_ms() const {
  const std::int64_t w = wall();
  const auto mono = source_->monotonic();
  std::lock_guard lock(mutex_);
  std::int64_t corrected = w + offset_;
  if (anchor_) corrected = std::max(corrected, anchor_->second + elapsed_ms(mono - anchor_->first));
  // The mark keeps readings already given from running back; once the service has given a
  // time, by minutes only, so a correct service sets the clock right soon after a far answer.
  const std::int64_t mark = anchor_ ? std::min(high_water_, corrected + kMarkLeadMs) : high_water_;
  high_water_ = std::max(corrected, mark);
  return high_water_;
}

std::int64_t Clock::offset_ms() const {
  std::lock_guard lock(mutex_);
  return offset_;
}

std::int64_t Clock::here_ms() const {
  const auto boot = source_->boot();
  std::lock_guard lock(mutex_);
  return here_base_ + elapsed_ms(boot - here_boot_);
}

std::int64_t Clock::machine_off_ms() const {
  std::lock_guard lock(mutex_);
  return machine_off_;
}

bool Clock::trusted() const {
  std::lock_guard lock(mutex_);
  return anchor_.has_value() || offset_ > 0;
}

bool Clock::far_offset_held(std::int64_t asked, util::BootTime at, bool from_hello) {
  if (far_ask_ && std::abs(asked - far_ask_->offset) <= kOffsetAgreeMs) {
    if (at - far_ask_->since < kOffsetHold) return false;
    far_ask_.reset();
    return true;
  }
  // Any answer that disagrees starts the wait again; only a hello asks for a new offset.
  far_ask_.reset();
  if (from_hello && std::abs(asked) > kNearOffsetMs) far_ask_ = FarAsk{asked, at};
  return false;
}

void Clock::take_far(std::int64_t asked) {
  offset_ = std::clamp(asked, -kFarOffsetMs, kFarOffsetMs);
  machine_off_ = std::abs(asked) > kFarOffsetMs ? asked : 0;
}

bool Clock::set_server_time(std::int64_t server_ms) {
  if (!plausible_server_time(server_ms)) return false;
  const std::int64_t w = wall();
  const auto mono = source_->monotonic();
  const auto boot = source_->boot();
  // Bounded like any plausible time, so the differences below stay in range.
  const std::int64_t asked = std::clamp(server_ms - w, -kLatestServerMs, kLatestServerMs);
  const std::int64_t within = std::clamp(asked, -kFarOffsetMs, kFarOffsetMs);
  std::lock_guard lock(mutex_);
  if (std::abs(asked) <= kNearOffsetMs) {
    offset_ = asked;
    machine_off_ = 0;
    far_ask_.reset();
  } else if (std::abs(offset_) > kNearOffsetMs && std::abs(within - offset_) <= kOffsetAgreeMs) {
    // The far offset that held, asked for again: it stays where it held, so no run of hellos
    // a little further each can move it without a hold of its own.
    machine_off_ = std::abs(asked) > kFarOffsetMs ? asked : 0;
    far_ask_.reset();
  } else if (far_offset_held(asked, boot, true)) {
    take_far(asked);
  } else if (std::abs(offset_) <= kNearOffsetMs) {
    // A day toward it meanwhile; a far offset that held before stays until this one holds.
    offset_ = std::clamp(asked, -kNearOffsetMs, kNearOffsetMs);
  }
  // Only the offset taken is learned: no time the server gave past it.
  const std::int64_t learned = std::min(server_ms, w + offset_);
  high_water_ = std::max(high_water_, learned);
  anchor_ = {mono, learned};
  return true;
}

void Clock::note_server_time(std::int64_t server_ms) {
  if (!plausible_server_time(server_ms)) return;
  const std::int64_t w = wall();
  const auto mono = source_->monotonic();
  const auto boot = source_->boot();
  const std::int64_t seen = std::clamp(server_ms - w, -kLatestServerMs, kLatestServerMs);
  std::lock_guard lock(mutex_);
  if (far_ask_ && far_offset_held(seen, boot, false)) take_far(seen);
  const std::int64_t learned = std::min(server_ms, w + offset_ + kMaxNoteLeadMs);
  high_water_ = std::max(high_water_, learned);
  anchor_ = {mono, learned};
}

std::int64_t Clock::stamp_or_now(std::int64_t server_ms) const {
  const std::int64_t stamp = bounded(server_ms);
  return stamp > 0 ? stamp : now_ms();
}

std::int64_t Clock::bounded(std::int64_t server_ms) const {
  return plausible_server_time(server_ms) ? std::min(server_ms, now_ms() + kMaxNoteLeadMs) : 0;
}

}  // namespace orlind::messenger::expiry
