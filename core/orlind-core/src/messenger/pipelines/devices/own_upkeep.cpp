/*
 * Drives the periodic work that keeps the account's own devices in step, using flags on the engine
 * and pending checks on the device layer. Steps take a flag, do the work inside a short store
 * scope, and set the flag again on failure so that the next pass repeats it. A link check begins
 * with a snapshot of the settled devices and a forced refresh, and later passes compare the
 * refreshed record with that snapshot. The trust report only reads the store, combining the user
 * record, the flagged pairs and the signed list.
 */
#include "messenger/pipelines/devices/own_upkeep.h"

#include <algorithm>
#include <limits>

#include "messenger/base/shared.h"
#include "messenger/pipelines/devices/legacy_to_own.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/own_engine.h"
#include "messenger/pipelines/devices/own_hold.h"
#include "messenger/pipelines/devices/user_cache.h"
#include "messenger/records/groups/group_stash.h"
#include "util/expected.h"

namespace orlind::messenger::own_devices {

namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Returns a view rather than a copy, so the result must not be kept longer than the engine's key.
std::span<const std::uint8_t> own_key_of(Engine& engine) {
  const auto& key = engine.crypto().ed25519_key().bytes;
  return {key.data(), key.size()};
}

}  // namespace

std::expected<void, EngineError> start_link_check(Engine& engine, devices::DeviceLayer& layer,
                                                  std::string key, std::uint32_t device_id) {
  const std::string me = engine.crypto().user_id();
  devices::DeviceSync sync = layer.sync(engine);
  auto record = sync.user(me);
  ORLIND_TRY(record);
  // The ids are taken before the refresh asked for below, so a device that turns up in a later
  // fetch counts as new. The start time is compared with the record's fetch time to tell an old
  // list from a fresh one.
  LinkCheck check{.key = std::move(key),
                  .known_ids = {},
                  .deadline = std::nullopt,
                  .started_at_ms = engine.shared().now_ms(),
                  .device_id = device_id,
                  .matched = false};
  if (*record != nullptr) {
    // Unsettled devices are not recorded as known, so the check looks at them once they settle.
    for (const auto& d : (*record)->devices)
      if (d.settled) check.known_ids.push_back(d.device_id);
  }
  layer.link_checks.push_back(std::move(check));
  // The stale mark makes `fetch_due` true whatever the record's age. The check is already pending
  // at this point, so if marking fails, a later refresh still starts its deadline.
  if (auto stale = sync.mark_stale(me); !stale) return stale;
  engine.queue_device_check(me);
  return {};
}

std::expected<void, EngineError> own_hold_release(Engine& engine) {
  Shared& shared = engine.shared();
  std::expected<bool, store::StoreError> released;
  {
    // The scope ends the use of the store handle before the engine is told about the outbox.
    auto db = shared.db();
    released = own_hold::release(*db, engine.crypto().user_id(), own_key_of(engine), shared.now_ms());
  }
  ORLIND_TRY_MAP(EngineError, released);
  if (*released) engine.mark_outbox_due();
  return {};
}

namespace {

// At most once per interval: held copies whose device has been bound meanwhile go out.
std::expected<void, EngineError> slow_upkeep(Engine& engine, devices::DeviceLayer& layer) {
  Shared& shared = engine.shared();
  const util::MonoTime now = shared.clock().monotonic();
  // The first call only starts the interval, so the first real work comes one full
  // `own_step_interval` later.
  if (!layer.last_slow_upkeep) layer.last_slow_upkeep = now;
  if (now - *layer.last_slow_upkeep < shared.timings().own_step_interval) return {};
  // Moved forward before the work is done, so a failed run also waits a whole interval before it
  // is repeated.
  layer.last_slow_upkeep = now;
  std::expected<std::optional<store::Bytes>, store::StoreError> held;
  {
    auto db = shared.db();
    // Posts of own devices that wait to be bound are looked at again.
    auto stashed = group_stash::load(*db);
    ORLIND_TRY_MAP(EngineError, stashed);
    if (std::ranges::any_of(*stashed, [](const group_stash::Stashed& e) {
          return e.chat.starts_with("own:");
        }))
      engine.mark_stash_replay_due();
    held = db->meta(own_hold::kMetaKey);
  }
  ORLIND_TRY_MAP(EngineError, held);
  // With no held value stored there is nothing to release, and the release transaction is skipped.
  if (!*held) return {};
  return own_hold_release(engine);
}

// A merged list that was stored unsigned, because signing it after its envelope's commit
// failed (or the run ended in between), is signed with the next serial and sent. A list
// at the last serial can never be signed again and is left as it is.
std::expected<void, EngineError> resign_step(Engine& engine) {
  // Taking the flag clears it, which is why both failure paths below set it again. The quiet
  // return further down leaves it cleared, because a missing, already signed or last-serial list
  // needs no retry.
  if (!engine.take_own_resign_due()) return {};
  Shared& shared = engine.shared();
  std::expected<std::optional<v1::OwnDevices>, store::StoreError> stored;
  {
    auto db = shared.db();
    stored = load(*db);
  }
  if (!stored) {
    engine.mark_own_resign_due();
    return std::unexpected(EngineError(stored.error()));
  }
  if (!*stored || !(*stored)->signature().empty() ||
      serial_of(**stored) == std::numeric_limits<std::uint64_t>::max())
    return {};
  if (auto r = resign_merged(shared, engine.crypto()); !r) {
    engine.mark_own_resign_due();
    return r;
  }
  engine.mark_outbox_due();
  engine.mark_stash_replay_due();
  // This runs as the first part of `own_devices_step`, so the flag set here is picked up later in
  // the same pass, provided the steps between succeed.
  engine.mark_own_list_changed();
  return {};
}

}  // namespace

std::expected<void, EngineError> own_devices_step(Engine& engine, devices::DeviceLayer& layer) {
  // Re-signing comes first so that the release below works with the signed list. An error in one
  // step ends the pass, and the later steps wait for the next one.
  if (auto r = resign_step(engine); !r) return r;
  if (auto r = link_check_pass(engine, layer); !r) return r;
  if (auto r = slow_upkeep(engine, layer); !r) return r;
  // A changed list may have bound devices that copies wait for, and that know none of the
  // first-generation groups yet; a failure is tried again on the next pass rather than only
  // at the next change.
  if (engine.take_own_list_changed()) {
    auto released = own_hold_release(engine);
    if (!released) {
      engine.mark_own_list_changed();
      return released;
    }
    // A bot account stops after the release. The flag stays cleared, because the group states are
    // not queued for it.
    if (engine.shared().bot()) return {};
    std::expected<std::size_t, store::StoreError> queued;
    {
      auto db = engine.shared().db();
      // One transaction covers all the queued states, so a failure leaves none of them behind and
      // the retry starts from the beginning.
      queued = db->atomically([&](store::Store& st) { return legacy_states_to_own(engine, st); });
    }
    if (!queued) {
      engine.mark_own_list_changed();
      return std::unexpected(EngineError(queued.error()));
    }
    if (*queued > 0) engine.mark_outbox_due();
  }
  return {};
}

std::expected<std::size_t, store::StoreError> legacy_states_to_own(Engine& engine,
                                                                   store::Store& st) {
  const auto key = own_key_of(engine);
  return groups::queue_states_to_own(st, engine.crypto().user_id(), engine.crypto().device_id(),
                                     engine.sign_fn(), std::string(key.begin(), key.end()));
}

std::expected<void, EngineError> link_check_pass(Engine& engine, devices::DeviceLayer& layer) {
  if (layer.link_checks.empty()) return {};
  Shared& shared = engine.shared();
  const std::string me = engine.crypto().user_id();
  devices::DeviceSync sync = layer.sync(engine);
  auto record = sync.user(me);
  ORLIND_TRY(record);
  // Without a record the fetch time stays 0 and the device list empty, so a check that has no
  // deadline yet simply goes on waiting.
  WatchInput in;
  if (*record != nullptr) {
    in.refreshed_at_ms = (*record)->refreshed_at_ms;
    for (const auto& d : (*record)->devices)
      if (d.settled && d.device_id != engine.crypto().device_id())
        in.others.emplace_back(d.device_id, text_of(d.ed25519));
  }
  in.now = shared.clock().monotonic();
  const auto own_key = own_key_of(engine);
  std::vector<DeviceKey> before;
  std::vector<DeviceKey> tampered;
  std::expected<void, store::StoreError> done;
  {
    auto db = shared.db();
    auto loaded = load_tampered(*db);
    ORLIND_TRY_MAP(EngineError, loaded);
    // The copy is what `watch` edits and `before` is what it is compared with. An unchanged list
    // therefore causes neither a write nor an event.
    before = *loaded;
    tampered = std::move(*loaded);
    // The callback refers to the local store handle, so `watch` has to run inside this block and
    // the callback must not be called after it.
    in.is_bound = [&](const std::string& key) {
      return is_bound(*db, own_key, crypto::bytes_of(key));
    };
    done = watch(layer.link_checks, tampered, in);
    if (done && tampered != before) done = save_tampered(*db, tampered);
  }
  ORLIND_TRY_MAP(EngineError, done);
  // Emitted after the store scope has ended and only when the save succeeded, so a listener that
  // reads the list finds the new one.
  if (tampered != before) shared.emit(events::OwnDevicesChanged{});
  return {};
}

std::expected<std::vector<OwnTrust>, store::StoreError> own_trust(
    store::Store& db, const std::string& own_user_id, std::uint32_t own_device_id,
    std::span<const std::uint8_t> own_key) {
  auto record = devices::read_user(db, own_user_id);
  ORLIND_TRY(record);
  auto tampered = load_tampered(db);
  ORLIND_TRY(tampered);
  auto list = load(db);
  ORLIND_TRY(list);
  std::vector<OwnTrust> out;
  if (!*record) return out;
  for (const auto& d : (*record)->devices) {
    if (d.device_id == own_device_id || d.ed25519.empty()) continue;
    const std::string key = text_of(d.ed25519);
    // Revocation goes by key alone, so a revoked key is left out under whatever device id the
    // record lists it.
    if (*list && std::find((*list)->revoked().begin(), (*list)->revoked().end(), key) !=
                     (*list)->revoked().end())
      continue;
    auto bound = is_bound(db, own_key, d.ed25519);
    ORLIND_TRY(bound);
    const bool flagged = std::find(tampered->begin(), tampered->end(), DeviceKey{d.device_id, key}) !=
                         tampered->end();
    // The flag counts only while the key is unbound. A pair that was flagged and has since been
    // bound is reported as bound and not flagged. The match needs both id and key, so the same id
    // under another key is not flagged by an old entry.
    out.push_back(OwnTrust{d.device_id, *bound, !*bound && flagged});
  }
  return out;
}

}  // namespace orlind::messenger::own_devices
