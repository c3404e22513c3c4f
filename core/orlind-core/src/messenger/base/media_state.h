#pragma once
// The media state one open messenger shares between its threads: the media folder, the
// network the application last reported, the policy in force, the measured transfer rates,
// and a wake-up counter through which any thread tells the transfer threads of new work.
// Each field has its own lock, held for one read or write only, so there is no lock order.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "messenger/base/media_policy.h"

namespace orlind::messenger::media {

// Network codes: the application's network type index plus one; 0 until it reports one.
enum class Network : std::uint8_t {
  unknown = 0,
  none = 1,
  wifi = 2,
  mobile = 3,
  roaming = 4,
  ethernet = 5
};

// How a network code is treated by the download rules: unknown counts as mobile, ethernet
// as Wi-Fi, codes out of range as unknown.
enum class NetworkClass { offline, wifi, mobile, roaming };
NetworkClass network_class(std::uint8_t code);

// Smoothed transfer rates in bytes per second; absent until measured, never stored.
struct SpeedMeter {
  std::optional<double> upload_rate;
  std::optional<double> download_rate;
};

inline constexpr std::uint64_t kMinSampleBytes = 32768;
inline constexpr double kSmoothing = 0.3;

class MediaState {
 public:
  MediaState(std::filesystem::path media_root, MediaPolicy policy)
      : media_root_(std::move(media_root)), policy_(policy) {}
  MediaState(const MediaState&) = delete;
  MediaState& operator=(const MediaState&) = delete;

  const std::filesystem::path& media_root() const { return media_root_; }

  // Counts one wake-up and wakes every waiter.
  void notify();
  // Returns once the wake count differs from `seen` or `timeout` has passed, with `seen`
  // set to the count. A wake-up since the caller's last wait returns at once.
  void wait(std::uint64_t& seen, std::chrono::milliseconds timeout);
  std::uint64_t wake_count() const;

  std::uint8_t network() const;
  // Sets the code and answers the one before.
  std::uint8_t exchange_network(std::uint8_t code);

  MediaPolicy policy() const;
  void set_policy(const MediaPolicy& policy);

  SpeedMeter speed() const;
  // One chunk that went through: `bytes` in `elapsed`. Chunks under 32 KiB say little of a
  // link's speed and are not counted.
  void note_chunk(bool upload, std::uint64_t bytes, std::chrono::duration<double> elapsed);
  void forget_rates();
  // 0 with nothing measured, else 1 (slowest) to 4, from the download rate when there is
  // one, else the upload rate: what quality choices and the sender stub go by.
  std::uint8_t own_class() const;
  // The same classes from the upload rate alone: what the planning of sent media and the
  // application's voice encoder go by.
  std::uint8_t upload_class() const;

 private:
  const std::filesystem::path media_root_;
  mutable std::mutex network_mutex_;
  std::uint8_t network_ = 0;
  mutable std::mutex policy_mutex_;
  MediaPolicy policy_;
  mutable std::mutex speed_mutex_;
  SpeedMeter speed_;
  mutable std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::uint64_t wake_count_ = 0;
};

}  // namespace orlind::messenger::media
