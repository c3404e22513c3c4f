/*
 * Decides from a record's fetch time, stale mark and device count whether to fetch, and tests id
 * lists in one pass over a set. Neither function keeps state.
 */
#include "messenger/pipelines/devices/sync_rules.h"

#include <set>

namespace orlind::messenger::devices {

bool fetch_due(const UserRecord& record, bool self, std::int64_t now_ms) {
  const std::int64_t age = now_ms - record.refreshed_at_ms;
  if (record.refreshed_at_ms == 0 || record.stale || age > kDeviceRefreshMs) return true;
  if (self || !record.devices.empty()) return false;
  return age > kEmptyDeviceRetryMs;
}

bool valid_list(std::span<const std::uint32_t> device_ids) {
  std::set<std::uint32_t> seen;
  for (auto id : device_ids) {
    // The size is tested after the insert, so the 32nd distinct number passes and the 33rd fails.
    if (!seen.insert(id).second || seen.size() > kMaxListedDevices) return false;
  }
  return true;
}

}  // namespace orlind::messenger::devices
