/*
 * Compares pending link checks with a snapshot of the account's devices and keeps the suspicious
 * pairs as JSON in one meta value. The caller loads the pairs, passes them through `watch`
 * together with the checks, and saves them if they changed. A check first waits for a fetch newer
 * than its start, then runs until its deadline or a mismatch.
 */
#include "messenger/pipelines/devices/tamper_watch.h"

#include <algorithm>

#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"
#include "util/expected.h"

namespace orlind::messenger::own_devices {

namespace {

constexpr std::string_view kMetaKey = "own_tampered";

// Stored as a two-element array: the id, then the key as an array of byte values.
struct Row {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> key;
  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("id", &Row::id), field("key", &Row::key));
  }
};

bool contains(const std::vector<DeviceKey>& list, const DeviceKey& pair) {
  return std::find(list.begin(), list.end(), pair) != list.end();
}

}  // namespace

std::expected<std::vector<DeviceKey>, store::StoreError> load_tampered(store::Store& db) {
  auto value = db.meta(kMetaKey);
  ORLIND_TRY(value);
  std::vector<DeviceKey> out;
  if (!*value) return out;
  const std::string_view text(reinterpret_cast<const char*>((*value)->data()), (*value)->size());
  // Only the positional form is this list's; an object per entry is not.
  if (text.find('{') != std::string_view::npos) return out;
  auto rows = json::from_json<std::vector<Row>>(text);
  if (!rows) return out;
  for (auto& r : *rows) out.emplace_back(r.id, std::string(r.key.begin(), r.key.end()));
  return out;
}

std::expected<void, store::StoreError> save_tampered(store::Store& db,
                                                     const std::vector<DeviceKey>& list) {
  json::Writer w;
  w.begin_array();
  for (const auto& [id, key] : list) {
    w.begin_array();
    w.integer(id);
    // The key is raw bytes and need not be valid text, so it is written as numbers instead of a
    // JSON string.
    w.byte_array(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    w.end_array();
  }
  w.end_array();
  const std::string text = std::move(w).finish().value_or("[]");
  return db.set_meta(kMetaKey, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size()));
}

std::expected<void, store::StoreError> watch(std::vector<LinkCheck>& checks,
                                             std::vector<DeviceKey>& tampered,
                                             const WatchInput& in) {
  if (checks.empty()) return {};
  // Work on copies: an error leaves the pending checks as they were, so the watch of a
  // newly linked device is not lost to a store failure.
  std::vector<LinkCheck> kept;
  std::vector<DeviceKey> flagged = tampered;
  for (LinkCheck check : checks) {
    if (!check.deadline) {
      // A list fetched at or before the start says nothing about the new device. For a check
      // started at 1000, a fetch at 1000 keeps it waiting, while one at 1001 sets the deadline to
      // now plus 180 seconds by default.
      if (in.refreshed_at_ms <= check.started_at_ms) {
        kept.push_back(std::move(check));
        continue;
      }
      check.deadline = in.now + in.grace;
    }
    bool mismatched = false;
    auto listed = std::find_if(in.others.begin(), in.others.end(),
                               [&](const DeviceKey& d) { return d.first == check.device_id; });
    if (listed != in.others.end()) {
      if (listed->second == check.key) {
        // This survives in the kept check, so a device that was seen once with the right key and
        // then disappears is not a mismatch at the deadline.
        check.matched = true;
      } else {
        mismatched = true;
      }
    } else {
      // Absence counts only from the deadline on, which gives the new device time to appear.
      mismatched = !check.matched && in.now >= *check.deadline;
    }
    for (const DeviceKey& d : in.others) {
      if (std::find(check.known_ids.begin(), check.known_ids.end(), d.first) != check.known_ids.end())
        continue;
      // The approved device under its approved key may still be unbound, so it is not flagged.
      // Under another key it goes through the same test as an unknown device.
      if (d.first == check.device_id && !mismatched) continue;
      auto bound = in.is_bound(d.second);
      ORLIND_TRY(bound);
      if (!*bound && !contains(flagged, d)) flagged.push_back(d);
    }
    // A mismatch ends the check at once, since its findings are already in the flagged list.
    // Otherwise it goes on until the deadline, to catch devices that appear later.
    if (!mismatched && in.now < *check.deadline) kept.push_back(std::move(check));
  }
  // Pairs are compared by id and key, so a flagged device that is now listed under a new key loses
  // its old entry.
  std::erase_if(flagged, [&](const DeviceKey& p) { return !contains(in.others, p); });
  checks = std::move(kept);
  tampered = std::move(flagged);
  return {};
}

}  // namespace orlind::messenger::own_devices
