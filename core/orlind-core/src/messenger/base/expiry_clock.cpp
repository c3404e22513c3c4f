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
    // A damaged record may hold values no two plausible times can differ by.
    offset = std::clamp(read_be((*stored)->data()), -kLatestServerMs, kLatestServerMs);
    high = std::min(read_be((*stored)->data() + 8), kLatestServerMs);
  }
  std::lock_guard lock(mutex_);
  offset_ = offset;
  asked_offset_.reset();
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

bool Clock::set_server_time(std::int64_t server_ms) {
  if (!plausible_server_time(server_ms)) return false;
  const std::int64_t w = wall();
  const auto mono = source_->monotonic();
  // Bounded like a stored offset, so the differences below stay in range.
  const std::int64_t asked = std::clamp(server_ms - w, -kLatestServerMs, kLatestServerMs);
  std::lock_guard lock(mutex_);
  const std::int64_t move = asked - offset_;
  const bool repeated = asked_offset_ && std::abs(asked - *asked_offset_) <= kOffsetAgreeMs;
  if (std::abs(move) <= kMaxOffsetStepMs || repeated) {
    offset_ = asked;
    asked_offset_.reset();
  } else {
    offset_ += std::clamp(move, -kMaxOffsetStepMs, kMaxOffsetStepMs);
    asked_offset_ = asked;
  }
  // A step toward a far offset learns no time the server did not give.
  const std::int64_t learned = std::min(server_ms, w + offset_);
  high_water_ = std::max(high_water_, learned);
  anchor_ = {mono, learned};
  return true;
}

void Clock::note_server_time(std::int64_t server_ms) {
  if (!plausible_server_time(server_ms)) return;
  const std::int64_t w = wall();
  const auto mono = source_->monotonic();
  std::lock_guard lock(mutex_);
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
