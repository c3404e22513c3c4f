/*
 * Creates the signed own-device list the first time and queues the existing one for sending
 * afterwards. A marker in the store's meta values picks the path. Without it, a single transaction
 * loads the list, builds one if none is stored and writes the marker. With it, the stored list is
 * tested and goes into the outbox as a list message.
 */
#include "messenger/pipelines/devices/own_setup.h"

#include <algorithm>

#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/user_cache.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::own_devices {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Builds the first list from the devices the account's record already trusts.
std::expected<void, store::StoreError> build_first(store::Store& db, const Signer& signer,
                                                   std::int64_t now_ms) {
  auto record = devices::read_user(db, signer.user_id);
  ORLIND_TRY(record);
  // The first change starts the list with this device alone.
  auto list = change(db, signer, Change{.add = std::nullopt, .remove = std::nullopt, .dry = true},
                     now_ms);
  ORLIND_TRY(list);
  // Each result is saved before the next change is made. This first save stands even when the
  // account has no record and the loop never runs.
  if (auto r = save(db, *list); !r) return r;
  if (!*record) return {};
  for (const auto& d : (*record)->devices) {
    // A device that fails one of these tests is left out without an error, so one incomplete
    // record entry does not stop the build.
    if (d.device_id == signer.device_id || !d.settled || !d.announced || d.ed25519.size() != 32)
      continue;
    v1::OwnDevice entry;
    entry.set_device_id(d.device_id);
    entry.set_ed25519(std::string(d.ed25519.begin(), d.ed25519.end()));
    auto next = change(db, signer, Change{.add = entry, .remove = std::nullopt, .dry = true}, now_ms);
    ORLIND_TRY(next);
    if (auto r = save(db, *next); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<bool, store::StoreError> set_up_at_start(store::Store& db, const Signer& signer,
                                                       std::int64_t now_ms) {
  auto marker = db.meta(kSetUpMarker);
  ORLIND_TRY(marker);
  if (!*marker) {
    auto done = db.atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto stored = load(s);
      ORLIND_TRY(stored);
      // A list can be stored while the marker is absent. It is then kept as it is and only the
      // marker is written.
      if (!*stored)
        if (auto r = build_first(s, signer, now_ms); !r) return r;
      return s.set_meta(kSetUpMarker, bytes_of("1"));
    });
    ORLIND_TRY(done);
    // A list built just now is not announced here. The next call finds the marker and takes the
    // path below.
    return false;
  }
  auto stored = load(db);
  ORLIND_TRY(stored);
  // With fewer than two entries there is no other device to tell, and a list that is not well
  // formed is not sent.
  if (!*stored || (*stored)->devices_size() < 2 || !well_formed(signer.user_id, **stored))
    return false;
  store::OutboxItem item = list_message(signer.user_id, **stored);
  item.urgent = false;  // an announcement, not a change
  auto queued = store::outbox(db).insert(std::nullopt, item, false);
  ORLIND_TRY(queued);
  return true;
}

}  // namespace orlind::messenger::own_devices
