// When a peer's device list is fetched again, and which device lists the service may send.
#pragma once

#include <cstdint>
#include <span>

#include "messenger/records/devices/user_record.h"

namespace orlind::messenger::devices {

inline constexpr std::int64_t kDeviceRefreshMs = 21600LL * 1000;  // 6 hours
inline constexpr std::int64_t kEmptyDeviceRetryMs = 30LL * 1000;
inline constexpr std::size_t kMaxListedDevices = 32;

// Whether the record's device list is due for a fetch at wall-clock time `now_ms` (0 when
// the clock is before the epoch). The account's own list (`self`) is fetched only when
// never fetched, stale or old; an empty peer list is retried every 30 seconds.
bool fetch_due(const UserRecord& record, bool self, std::int64_t now_ms);

// No device number twice and at most 32 numbers.
bool valid_list(std::span<const std::uint32_t> device_ids);

}  // namespace orlind::messenger::devices
