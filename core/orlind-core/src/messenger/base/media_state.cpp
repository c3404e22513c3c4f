#include "messenger/base/media_state.h"

#include <algorithm>

#include "messenger/base/shared.h"

namespace orlind::messenger::media {

NetworkClass network_class(std::uint8_t code) {
  switch (static_cast<Network>(code)) {
    case Network::none:
      return NetworkClass::offline;
    case Network::wifi:
    case Network::ethernet:
      return NetworkClass::wifi;
    case Network::roaming:
      return NetworkClass::roaming;
    default:
      return NetworkClass::mobile;
  }
}

void MediaState::notify() {
  {
    std::lock_guard lock(wake_mutex_);
    ++wake_count_;
  }
  wake_.notify_all();
}

void MediaState::wait(std::uint64_t& seen, std::chrono::milliseconds timeout) {
  std::unique_lock lock(wake_mutex_);
  const auto deadline =
      std::chrono::steady_clock::now() + std::max(timeout, std::chrono::milliseconds(0));
  // wait_until repeats after spurious wake-ups and ends at the deadline.
  wake_.wait_until(lock, deadline, [&] { return wake_count_ != seen; });
  seen = wake_count_;
}

std::uint64_t MediaState::wake_count() const {
  std::lock_guard lock(wake_mutex_);
  return wake_count_;
}

std::uint8_t MediaState::network() const {
  std::lock_guard lock(network_mutex_);
  return network_;
}

std::uint8_t MediaState::exchange_network(std::uint8_t code) {
  std::lock_guard lock(network_mutex_);
  return std::exchange(network_, code);
}

MediaPolicy MediaState::policy() const {
  std::lock_guard lock(policy_mutex_);
  return policy_;
}

void MediaState::set_policy(const MediaPolicy& policy) {
  std::lock_guard lock(policy_mutex_);
  policy_ = policy;
}

SpeedMeter MediaState::speed() const {
  std::lock_guard lock(speed_mutex_);
  return speed_;
}

void MediaState::note_chunk(bool upload, std::uint64_t bytes,
                            std::chrono::duration<double> elapsed) {
  if (bytes < kMinSampleBytes) return;
  const double seconds = std::max(elapsed.count(), 0.001);
  const double sample = static_cast<double>(bytes) / seconds;
  std::lock_guard lock(speed_mutex_);
  std::optional<double>& rate = upload ? speed_.upload_rate : speed_.download_rate;
  rate = rate ? *rate + (sample - *rate) * kSmoothing : sample;
}

void MediaState::forget_rates() {
  std::lock_guard lock(speed_mutex_);
  speed_ = {};
}

namespace {

std::uint8_t class_of(const std::optional<double>& rate) {
  if (!rate) return 0;
  const double bits = *rate * 8;
  if (bits >= 5'000'000) return 4;
  if (bits >= 1'000'000) return 3;
  if (bits >= 100'000) return 2;
  return 1;
}

}  // namespace

std::uint8_t MediaState::own_class() const {
  std::lock_guard lock(speed_mutex_);
  return class_of(speed_.download_rate ? speed_.download_rate : speed_.upload_rate);
}

std::uint8_t MediaState::upload_class() const {
  std::lock_guard lock(speed_mutex_);
  return class_of(speed_.upload_rate);
}

}  // namespace orlind::messenger::media
