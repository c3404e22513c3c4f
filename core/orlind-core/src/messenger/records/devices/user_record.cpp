/*
 * Converts peer records between the live form, which holds restored Olm sessions, and the JSON
 * that is stored, and keeps the lists inside them bounded. Loading parses a StoredUser and
 * rebuilds each device from it; saving through to_json writes the live record directly, using the
 * same field list. The rekey epoch step works on a loaded record, and the flags it sets come out
 * again in without_session.
 */
#include "messenger/records/devices/user_record.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "crypto/secret_bytes.h"
#include "util/expected.h"

namespace orlind::messenger::devices {

// A fresh record starts unconfirmed, while a stored one lacking both flags reads them as true and
// then depends on its key length alone.
bool DeviceRecord::confirmed() const { return settled && announced && ed25519.size() == 32; }

void DeviceRecord::insert_session(crypto::olm::Session session) {
  sessions.insert(sessions.begin(), std::move(session));
  if (sessions.size() > kMaxSessions) {
    sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(kMaxSessions), sessions.end());
  }
}

// Repeated ids are not looked for, so each call takes a place. At 65 entries the one oldest is
// dropped; a longer loaded list is cut to 64 in one go.
void DeviceRecord::note_inbound(std::string session_id) {
  inbound_seen.push_back(std::move(session_id));
  if (inbound_seen.size() > kMaxInboundSeen) {
    inbound_seen.erase(inbound_seen.begin(),
                       inbound_seen.begin() + static_cast<std::ptrdiff_t>(inbound_seen.size() -
                                                                          kMaxInboundSeen));
  }
}

void DeviceRecord::note_sent(std::int64_t now_ms) {
  // Must come before the increment, since a count of zero is what marks the first unanswered
  // message. Stopping at the maximum also keeps the count from wrapping to zero, which would
  // restart this time.
  if (unanswered == 0) unanswered_since_ms = now_ms;
  if (unanswered != std::numeric_limits<std::uint32_t>::max()) ++unanswered;
}

StoredDevice DeviceRecord::stored() const {
  StoredDevice s;
  s.device_id = device_id;
  s.curve25519 = curve25519;
  s.ed25519 = ed25519;
  s.sessions.reserve(sessions.size());
  // The flag marks the text as the writer's own form, so the codec embeds it without scanning it.
  for (const auto& session : sessions) s.sessions.push_back(SessionPickle{session.to_pickle(), true});
  s.settled = settled;
  s.unanswered = unanswered;
  s.unanswered_since_ms = unanswered_since_ms;
  s.rekey = rekey;
  s.rekeyed_at_ms = rekeyed_at_ms;
  s.announced = announced;
  s.inbound_seen = inbound_seen;
  return s;
}

std::expected<DeviceRecord, json::Error> DeviceRecord::from_stored(const StoredDevice& s) {
  DeviceRecord d;
  d.device_id = s.device_id;
  d.curve25519 = s.curve25519;
  d.ed25519 = s.ed25519;
  d.sessions.reserve(s.sessions.size());
  for (const auto& pickle : s.sessions) {
    const std::string_view text(reinterpret_cast<const char*>(pickle.json.data()),
                                pickle.json.size());
    auto session = crypto::olm::Session::from_pickle(text);
    if (!session) {
      // One bad pickle fails the device and, through from_bytes, the whole user record; no partly
      // restored record is returned.
      return std::unexpected(
          json::Error{json::ErrorKind::wrong_type, "session pickle does not restore", 0});
    }
    d.sessions.push_back(std::move(*session));
  }
  d.settled = s.settled;
  d.unanswered = s.unanswered;
  d.unanswered_since_ms = s.unanswered_since_ms;
  d.rekey = s.rekey;
  d.rekeyed_at_ms = s.rekeyed_at_ms;
  d.announced = s.announced;
  d.inbound_seen = s.inbound_seen;
  return d;
}

UserRecord UserRecord::fresh(std::string user_id) {
  UserRecord r;
  r.user_id = std::move(user_id);
  return r;
}

std::expected<UserRecord, json::Error> UserRecord::from_bytes(std::string_view json) {
  auto stored = json::from_json<StoredUser>(json);
  ORLIND_TRY(stored);
  UserRecord r;
  r.user_id = std::move(stored->user_id);
  for (const auto& d : stored->devices) {
    auto device = DeviceRecord::from_stored(d);
    ORLIND_TRY(device);
    r.devices.push_back(std::move(*device));
  }
  for (const auto& d : stored->gone) {
    auto device = DeviceRecord::from_stored(d);
    ORLIND_TRY(device);
    r.gone.push_back(std::move(*device));
  }
  r.left = std::move(stored->left);
  r.refreshed_at_ms = stored->refreshed_at_ms;
  r.replaced = stored->replaced;
  r.restore_answered = stored->restore_answered;
  r.resent = stored->resent;
  // A record without this member gives 0 here, replacing the live default of 1, which is how
  // apply_rekey_epoch recognises it.
  r.rekey_epoch = stored->rekey_epoch;
  r.stale = stored->stale;
  r.orphaned = stored->orphaned;
  return r;
}

StoredUser UserRecord::stored() const {
  StoredUser s;
  s.user_id = user_id;
  for (const auto& d : devices) s.devices.push_back(d.stored());
  s.refreshed_at_ms = refreshed_at_ms;
  s.stale = stale;
  s.replaced = replaced;
  s.restore_answered = restore_answered;
  s.resent = resent;
  s.orphaned = orphaned;
  s.left = left;
  for (const auto& d : gone) s.gone.push_back(d.stored());
  s.rekey_epoch = rekey_epoch;
  return s;
}

std::string UserRecord::to_json() const {
  // Room for the usual sizes of pickles and keys, so the text rarely moves while it grows.
  std::size_t room = 512 + 96 * left.size();
  for (const auto* list : {&devices, &gone}) {
    // An estimate, not a limit: one device with two sessions and ten inbound ids, and no left
    // devices, gives 512 + 640 + 4096 + 640 = 5888 bytes.
    for (const auto& d : *list) room += 640 + 2048 * d.sessions.size() + 64 * d.inbound_seen.size();
  }
  json::Writer w;
  w.reserve(room);
  json::Codec<UserRecord>::write(w, *this);
  auto text = std::move(w).finish();
  // Every value of a record has a JSON form and pickles come from our own writer.
  if (!text) std::abort();
  return std::move(*text);
}

void UserRecord::apply_rekey_epoch(bool own_user) {
  if (own_user) {
    rekey_epoch = kCurrentRekeyEpoch;
    return;
  }
  // Makes the step happen once per record: without it, every call would flag the devices again.
  if (rekey_epoch != 0) return;
  rekey_epoch = kCurrentRekeyEpoch;
  for (auto& d : devices) {
    // A device with no session needs no flag, as without_session lists it anyway. Devices under
    // gone are left alone.
    if (!d.sessions.empty()) d.rekey = true;
  }
}

const DeviceRecord* UserRecord::device(std::uint32_t device_id) const {
  for (const auto& d : devices) {
    if (d.device_id == device_id) return &d;
  }
  return nullptr;
}

DeviceRecord* UserRecord::device(std::uint32_t device_id) {
  for (auto& d : devices) {
    if (d.device_id == device_id) return &d;
  }
  return nullptr;
}

void UserRecord::sort_devices() {
  // Loading lets duplicate ids through; a stable sort keeps their order, so device() still finds
  // the same one first.
  std::stable_sort(devices.begin(), devices.end(),
                   [](const DeviceRecord& a, const DeviceRecord& b) {
                     return a.device_id < b.device_id;
                   });
}

void UserRecord::keep_gone_keys(DeviceRecord device) {
  // Removing the old entry first moves a refiled device to the newest end: ids 3, 5 with 3 filed
  // again become 5, 3.
  std::erase_if(gone, [&](const DeviceRecord& g) { return g.device_id == device.device_id; });
  gone.push_back(std::move(device));
  while (gone.size() > kMaxGone) gone.erase(gone.begin());
}

bool UserRecord::confirmed(std::span<const DeviceRecord> devices, std::uint32_t device_id,
                           std::span<const std::uint8_t> curve25519) {
  // Number, key and confirmed state must all hold for the same entry.
  return std::any_of(devices.begin(), devices.end(), [&](const DeviceRecord& d) {
    return d.device_id == device_id && std::ranges::equal(d.curve25519, curve25519) &&
           d.confirmed();
  });
}

std::vector<std::uint32_t> UserRecord::without_session(std::span<const DeviceRecord> devices) {
  std::vector<std::uint32_t> out;
  for (const auto& d : devices) {
    // Also lists devices that still have sessions but are marked for renewal.
    if (d.sessions.empty() || d.rekey) out.push_back(d.device_id);
  }
  return out;
}

std::vector<KeyPair> UserRecord::device_keys(std::span<const DeviceRecord> devices) {
  std::vector<KeyPair> out;
  for (const auto& d : devices) {
    // Devices lacking either full key are skipped, so the result can be shorter than the input and
    // its positions need not match.
    if (d.ed25519.size() != 32 || d.curve25519.size() != 32) continue;
    KeyPair pair;
    std::copy(d.ed25519.begin(), d.ed25519.end(), pair.begin());
    // Ed25519 fills bytes 0 to 31 and Curve25519 bytes 32 to 63.
    std::copy(d.curve25519.begin(), d.curve25519.end(), pair.begin() + 32);
    out.push_back(pair);
  }
  return out;
}

}  // namespace orlind::messenger::devices

namespace orlind::json {

void Codec<crypto::olm::Session>::write(Writer& w, const crypto::olm::Session& session) {
  const crypto::SecretBytes pickle = session.to_pickle();
  w.raw_value(pickle.as_text());
}

}  // namespace orlind::json
