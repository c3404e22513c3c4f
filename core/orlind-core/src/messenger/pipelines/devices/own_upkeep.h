// The engine's side of the tamper watch: starting a link check for a device this device
// approved, the upkeep pass that runs the pending checks against the account's own user
// record, and the trust report of the account's other devices. Engine thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "messenger/base/values/own_trust.h"
#include "messenger/pipelines/devices/engine_layer.h"

namespace orlind::messenger::own_devices {

// Watches the account's list for the approved device (key, id) from now on, and has the
// account's list fetched again.
std::expected<void, EngineError> start_link_check(Engine& engine, devices::DeviceLayer& layer,
                                                  std::string key, std::uint32_t device_id);

// The engine loop's own-device step: the signing of a merged list left unsigned (see
// `Engine::mark_own_resign_due`; a failure is tried again on the next pass), the pending
// link checks, then at most once per `Timings::own_step_interval` the release of held
// copies, and after every change of the signed list the release again and the
// first-generation groups' states to own devices.
std::expected<void, EngineError> own_devices_step(Engine& engine, devices::DeviceLayer& layer);

// The current states of the first-generation groups the account is in, queued for the
// account's other devices, inside the caller's transaction; the number queued.
std::expected<std::size_t, store::StoreError> legacy_states_to_own(Engine& engine,
                                                                   store::Store& st);

// One pass of the pending link checks; writes the tampered list and reports
// ownDevicesChanged when it changed.
std::expected<void, EngineError> link_check_pass(Engine& engine, devices::DeviceLayer& layer);

// Held copies of devices that are bound now become outbox items (the outbox is then due);
// expired and revoked ones are dropped. One transaction: a failure keeps every copy.
std::expected<void, EngineError> own_hold_release(Engine& engine);

// Each of the account's other devices with a key that the signed list does not revoke, from
// the stored own user record. The caller holds the store lock.
std::expected<std::vector<OwnTrust>, store::StoreError> own_trust(
    store::Store& db, const std::string& own_user_id, std::uint32_t own_device_id,
    std::span<const std::uint8_t> own_key);

}  // namespace orlind::messenger::own_devices
