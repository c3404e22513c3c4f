// Folding new key material into a peer's record: signed device keys, the service's full
// device list, claimed bundles and the sender of an inbound message.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "account/device_crypto.h"
#include "keys.pb.h"
#include "messenger/records/devices/user_record.h"
#include "proto/device_keys.h"

namespace orlind::messenger::devices {

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

bool same_bytes(std::span<const std::uint8_t> a, const std::string& b) {
  return std::ranges::equal(a, std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

// Starts a record from the one key that each caller has; ed25519 stays unset until merge_keys
// copies it from signed device keys.
DeviceRecord new_device(std::uint32_t device_id, std::vector<std::uint8_t> curve25519) {
  DeviceRecord d;
  d.device_id = device_id;
  d.curve25519 = std::move(curve25519);
  return d;
}

// Takes the gone entry with this id and key out of gone, if there is one.
std::optional<DeviceRecord> take_gone(std::vector<DeviceRecord>& gone, std::uint32_t device_id,
                                      std::span<const std::uint8_t> curve25519) {
  // Number and key must both match, so a stranger using a departed device's number doesn't inherit
  // that device's record. The entry is moved out before erase, which invalidates the iterator.
  for (auto it = gone.begin(); it != gone.end(); ++it) {
    if (it->device_id == device_id && std::ranges::equal(it->curve25519, curve25519)) {
      DeviceRecord d = std::move(*it);
      gone.erase(it);
      return d;
    }
  }
  return std::nullopt;
}

}  // namespace

// Adds or refreshes one signed device. Keys that name another user or fail verification give
// nullopt and leave the record untouched. With settle the device counts as settled at once;
// otherwise only a first device does. With quiet a new first device isn't marked announced here.
// New devices go to the end of the list, so callers sort afterwards.
std::optional<MergeResult> UserRecord::merge_keys(const v1::DeviceKeys& keys, bool settle,
                                                  bool quiet) {
  if (keys.user_id() != user_id) return std::nullopt;
  if (!proto::verify_device_keys(keys)) return std::nullopt;
  const auto id = static_cast<std::uint32_t>(keys.device_id());

  MergeResult result;
  // A record made by pin_sender may hold just the Curve25519 key, so an empty ed25519 still
  // matches and is filled in below. Once an Ed25519 key is stored, a different one makes the
  // device unknown and displaces the old record.
  result.known = std::any_of(devices.begin(), devices.end(), [&](const DeviceRecord& d) {
    return d.device_id == id && same_bytes(d.curve25519, keys.curve25519()) &&
           (d.ed25519.empty() || same_bytes(d.ed25519, keys.ed25519()));
  });

  if (!result.known) {
    // Clears the number before the new record is pushed, so that device(id) below can't find the
    // old holder. The old record goes to the gone list without its sessions, because they belong
    // to the former keys.
    for (auto it = devices.begin(); it != devices.end();) {
      if (it->device_id != id) {
        ++it;
        continue;
      }
      DeviceRecord out = std::move(*it);
      it = devices.erase(it);
      out.sessions.clear();
      keep_gone_keys(std::move(out));
      result.displaced = true;
    }
    const auto curve = bytes_of(keys.curve25519());
    std::optional<DeviceRecord> back;
    if (!result.displaced) back = take_gone(gone, id, curve);
    DeviceRecord d = back ? std::move(*back) : new_device(id, curve);
    // A record taken back from gone may still be settled from earlier; it has to earn that again
    // through settle or first_device.
    d.settled = false;
    // A device taking over a displaced number is reported as an identity change instead.
    d.announced = result.displaced;
    devices.push_back(std::move(d));
  }

  // True when no other device is settled. An orphaned user has had settled devices before, so
  // whoever comes next isn't a first device.
  const bool first_device =
      !orphaned && std::none_of(devices.begin(), devices.end(), [&](const DeviceRecord& d) {
        return d.device_id != id && d.settled;
      });

  // Looked up by number again because the erase and push_back above may have moved the records.
  DeviceRecord* d = device(id);
  if (!d) std::abort();  // device was just ensured
  d->ed25519 = bytes_of(keys.ed25519());
  if (settle || first_device) d->settled = true;
  if (first_device && !result.known && !quiet) d->announced = true;
  return result;
}

// Makes the given keys the whole list and returns true on an identity change. Example: with
// settled 1:A and 2:B, an answer of 2:B and 3:C drops 1, keeps 2, adds 3 and returns false, since
// B was known. With just 1:A settled, an answer of 1:B displaces A, raises replaced and returns
// true.
bool UserRecord::replace_all(std::span<const v1::DeviceKeys> keys,
                             std::optional<std::uint32_t> leave_out) {
  // These snapshots must come before the merge loop, which displaces records, settles new ones and
  // takes entries out of gone.
  std::vector<LeftDevice> settled_before;
  for (const auto& d : devices) {
    if (d.settled) settled_before.emplace_back(d.device_id, d.curve25519);
  }
  std::vector<std::uint32_t> known_ids;
  for (const auto& d : devices) known_ids.push_back(d.device_id);
  for (const auto& d : gone) known_ids.push_back(d.device_id);
  const std::size_t held_before = devices.size();
  // Relies on refreshed_at_ms still being zero, so callers set that time after this call. Setting
  // it earlier would leave the devices of a first fetch to be announced as additions.
  const bool first_fetch = refreshed_at_ms == 0 && !orphaned && settled_before.empty();

  std::vector<std::uint32_t> merged;
  bool any_displaced = false;
  bool any_known = false;
  for (const auto& k : keys) {
    const auto id = static_cast<std::uint32_t>(k.device_id());
    if (leave_out && id == *leave_out) continue;
    // Leaving a device out also turns on quiet. Rejected keys never reach merged, so a device held
    // under that number is dropped below unless another entry for it was accepted.
    auto r = merge_keys(k, true, leave_out.has_value());
    if (!r) continue;
    merged.push_back(id);
    any_displaced = any_displaced || r->displaced;
    any_known = any_known || r->known;
  }

  auto is_merged = [&](std::uint32_t id) {
    return std::find(merged.begin(), merged.end(), id) != merged.end();
  };
  std::vector<DeviceRecord> kept;
  for (auto& d : devices) {
    if (is_merged(d.device_id)) {
      kept.push_back(std::move(d));
    } else if (!d.sessions.empty()) {
      keep_gone_keys(std::move(d));
    }
  }
  devices = std::move(kept);
  sort_devices();

  auto in = [](const std::vector<LeftDevice>& list, const DeviceRecord& d) {
    return std::any_of(list.begin(), list.end(), [&](const LeftDevice& l) {
      return l.first == d.device_id && l.second == d.curve25519;
    });
  };
  auto was_known = [&](std::uint32_t id) {
    return std::find(known_ids.begin(), known_ids.end(), id) != known_ids.end();
  };

  // The list had gone empty and now holds a device that left, with the same key. That is a return
  // rather than a replacement, so replaced isn't raised.
  const bool returning = orphaned && !devices.empty() && !left.empty() &&
                         std::any_of(devices.begin(), devices.end(),
                                     [&](const DeviceRecord& d) { return in(left, d); });
  if (returning) {
    const std::vector<LeftDevice> old_left = std::move(left);
    left.clear();
    for (auto& d : devices) {
      if (in(old_left, d)) {
        d.settled = true;
        d.announced = true;
      } else if (any_displaced && was_known(d.device_id)) {
        d.announced = true;
      }
    }
    orphaned = false;
    return any_displaced;
  }

  bool changed = false;
  // Remembers who was settled when the list went empty. A second empty answer finds settled_before
  // empty and so keeps the first left list.
  if (devices.empty() && !settled_before.empty()) {
    orphaned = true;
    left = settled_before;
  } else if (!devices.empty()) {
    const bool none_survived =
        !settled_before.empty() &&
        std::none_of(settled_before.begin(), settled_before.end(), [&](const LeftDevice& s) {
          return std::any_of(devices.begin(), devices.end(), [&](const DeviceRecord& d) {
            return d.device_id == s.first && d.curve25519 == s.second;
          });
        });
    // Either no settled device kept both number and key, or an orphaned user came back with
    // strangers only. Example: left holds 1:A and the answer brings 2:B, so replaced goes up by
    // one.
    if (none_survived || (settled_before.empty() && orphaned)) {
      ++replaced;
      orphaned = false;
      left.clear();
      changed = true;
    }
  }
  if (!changed) {
    changed = any_displaced || (held_before > 0 && !any_known && !devices.empty());
  }
  if (!devices.empty()) {
    for (auto& d : devices) {
      // On a change, numbers already seen are covered by the identity report; a number never seen
      // before keeps its own announcement.
      if (first_fetch || (changed && was_known(d.device_id))) d.announced = true;
    }
  }
  return changed;
}

// Works in two passes: first the list is merged and sorted, then sessions are made. Pointers taken
// in the second pass stay valid because nothing is added or moved any more.
bool UserRecord::apply_claim(std::span<const v1::DeviceBundle> bundles, bool replace,
                             const account::DeviceCrypto& crypto) {
  bool changed = false;
  if (replace) {
    std::vector<v1::DeviceKeys> keys;
    for (const auto& b : bundles) {
      if (b.has_device_keys()) keys.push_back(b.device_keys());
    }
    changed = replace_all(keys, std::nullopt);
  } else {
    for (const auto& b : bundles) {
      if (!b.has_device_keys()) continue;
      auto r = merge_keys(b.device_keys(), false, false);
      if (r && r->displaced) changed = true;
    }
    sort_devices();
  }

  for (const auto& b : bundles) {
    if (!b.has_device_keys()) continue;
    const auto& keys = b.device_keys();
    if (keys.user_id() != user_id) continue;
    DeviceRecord* d = nullptr;
    // Number and key must both match, so a bundle gets no session when its number is held under
    // another key.
    for (auto& candidate : devices) {
      if (candidate.device_id == static_cast<std::uint32_t>(keys.device_id()) &&
          same_bytes(candidate.curve25519, keys.curve25519())) {
        d = &candidate;
        break;
      }
    }
    // A device with a session keeps it, and the bundle goes unused, unless rekey_sweep asked for a
    // new one.
    if (!d || (!d->sessions.empty() && !d->rekey)) continue;
    d->rekey = false;
    auto session = crypto.create_outbound_session(b);
    if (!session) continue;
    d->insert_session(std::move(*session));
    // The silence count starts afresh with the new session; otherwise old unanswered messages
    // would count against it.
    d->unanswered = 0;
    d->unanswered_since_ms = 0;
  }
  return changed;
}

// Records a sender from an inbound message, which proves a Curve25519 key but brings no signed
// keys. A number already held under the same key changes nothing.
void UserRecord::pin_sender(std::uint32_t device_id, std::span<const std::uint8_t> curve25519) {
  if (DeviceRecord* d = device(device_id)) {
    if (std::ranges::equal(d->curve25519, curve25519)) return;
    // Another key under a held number: the old record and its sessions are dropped.
    DeviceRecord fresh = new_device(device_id, {curve25519.begin(), curve25519.end()});
    fresh.announced = true;
    *d = std::move(fresh);
    return;
  }
  auto back = take_gone(gone, device_id, curve25519);
  DeviceRecord d =
      back ? std::move(*back) : new_device(device_id, {curve25519.begin(), curve25519.end()});
  // The first device ever seen is accepted as settled and needs no announcement. A later one stays
  // unsettled, and stale asks for a fetch to confirm it.
  const bool first = devices.empty() && !orphaned;
  d.settled = first;
  d.announced = first;
  if (!first) stale = true;
  devices.push_back(std::move(d));
  sort_devices();
}

}  // namespace orlind::messenger::devices
