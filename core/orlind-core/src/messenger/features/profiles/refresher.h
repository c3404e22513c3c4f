// The worker "orlind-profile-photos": re-uploads the own profile photos whose blobs the
// service drops within a week, from the local files (fetched first when missing), and
// publishes the profile with the new blob references. It waits a random first delay of up
// to 6 hours, then a day after a pass that succeeded and an hour after one that failed,
// measured on the messenger's monotonic clock; a media-state wake-up ends a single wait
// early only to look at the stop flags and the deadline again.
//
// A pass holds the photo state's update lock from its first to its last step; the store lock
// is held only for the short store steps, never across a transfer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "messenger/base/command.h"
#include "messenger/base/messenger_error.h"
#include "messenger/features/profiles/photo_state.h"
#include "util/clock.h"

namespace orlind::v1 {
class ProfilePhoto;
class ProfileUpdate;
}  // namespace orlind::v1

namespace orlind::messenger {
class Shared;
}  // namespace orlind::messenger
namespace orlind::messenger::media {
class MediaState;
}

namespace orlind::messenger::profiles {

inline constexpr std::chrono::seconds kFirstDelayMax{21'600};
inline constexpr std::chrono::seconds kAfterSuccess{86'400};
inline constexpr std::chrono::seconds kAfterFailure{3'600};
inline constexpr std::chrono::seconds kLongestWait{60};
inline constexpr std::int64_t kRefreshWindowMs = 604'800'000;

// When the service drops the photo's blob: its own expiry, else 30 days after it was added.
std::int64_t photo_expiry_ms(const v1::ProfilePhoto& photo);
// The photos whose blob expires less than a week after `now_ms`, in profile order.
std::vector<v1::ProfilePhoto> due_photos(const v1::ProfileUpdate& profile, std::int64_t now_ms);

struct PassOutcome {
  std::size_t refreshed = 0;              // photos whose new blob was published
  std::optional<MessengerError> failure;  // set when the pass failed
  bool ok() const { return !failure; }
};

// One pass; takes the update lock itself.
PassOutcome refresh_pass(Shared& shared, PhotoState& photos, const CommandSender& engine);

// A random wait of up to kFirstDelayMax before the first pass, so that the devices of many
// accounts do not all refresh at once.
std::chrono::seconds first_delay();

// The thread body. The first pass comes at `first_deadline`; `on_pass` (may be empty) hears
// of each pass once the next deadline is set. It waits on the wake-ups of `wakes`.
void run_refresher(Shared& shared, media::MediaState& wakes, std::shared_ptr<PhotoState> photos,
                   CommandSender engine, util::MonoTime first_deadline, std::stop_token stop,
                   std::function<void(const PassOutcome&)> on_pass = {});

}  // namespace orlind::messenger::profiles
