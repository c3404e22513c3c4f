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

}  // namespace

std::int64_t Clock::wall() const {
  return std::max<std::int64_t>(0, source_->wall_ms());
}

std::expected<void, store::StoreError> Clock::load(store::Store& st) {
  auto stored = st.meta(kClockMeta);
  ORLIND_TRY(stored);
  std::int64_t offset = 0, high = 0;
  if (*stored && (*stored)->size() == kRecordSize) {
    offset = read_be((*stored)->data());
    high = std::min(read_be((*stored)->data() + 8), kLatestServerMs);
    // An offset past the far bound was never learned by these rules: the record is damaged,
    // or an older build took a service's far answer whole. Neither it nor the mark it
    // raised holds; the machine's own clock does.
    if (offset < -kFarOffsetMs || offset > kFarOffsetMs) {
      offset = 0;
      high = std::min(high, wall() + kNearOffsetMs);
    }
  }
  std::lock_guard lock(mutex_);
  offset_ = offset;
  far_ask_.reset();
  high_water_ = high;
  anchor_.reset();
  last_given_ = 0;
  return {};
}

std::expected<void, store::StoreError> Clock::save(store::Store& st) const {
  std::array<std::uint8_t, kRecordSize> record{};
  {
    std::lock_guard lock(mutex_);
    write_be(record.data(), offset_);
    write_be(record.data() + 8, std::max(high_water_, last_given_));
  }
  return st.set_meta(kClockMeta, record);
}

std::int64_t Clock::now_ms() const {
  const std::int64_t w = wall();
  const auto mono = source_->monotonic();
  std::lock_guard lock(mutex_);
  std::int64_t v = w + offset_;
  v = std::max(v, high_water_);
  if (anchor_) {
    const auto since = mono - anchor_->first;
    const std::int64_t e =
        since.count() < 0 ? 0
                          : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    v = std::max(v, anchor_->second + e);
  }
  last_given_ = std::max(last_given_, v);
  return last_given_;
}

std::int64_t Clock::offset_ms() const {
  std::lock_guard lock(mutex_);
  return offset_;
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

bool Clock::set_server_time(std::int64_t server_ms) {
  if (!plausible_server_time(server_ms)) return false;
  const std::int64_t w = wall();
  const auto mono = source_->monotonic();
  const auto boot = source_->boot();
  // Bounded like any plausible time, so the differences below stay in range.
  const std::int64_t asked = std::clamp(server_ms - w, -kLatestServerMs, kLatestServerMs);
  std::lock_guard lock(mutex_);
  if (std::abs(asked) <= kNearOffsetMs) {
    offset_ = asked;
    far_ask_.reset();
  } else if (std::abs(asked - offset_) <= kOffsetAgreeMs) {
    // The far offset that held, asked for again.
    offset_ = std::clamp(asked, -kFarOffsetMs, kFarOffsetMs);
    far_ask_.reset();
  } else if (far_offset_held(asked, boot, true)) {
    offset_ = std::clamp(asked, -kFarOffsetMs, kFarOffsetMs);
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
  if (far_ask_ && far_offset_held(seen, boot, false))
    offset_ = std::clamp(seen, -kFarOffsetMs, kFarOffsetMs);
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
