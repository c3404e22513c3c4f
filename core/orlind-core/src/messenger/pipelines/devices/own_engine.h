// The engine's side of own-device changes and decisions, run on the engine thread. The
// call interface reaches them by their own commands with a reply channel and waits at most
// `kOwnDeviceWait` for the answer ("messenger is closed" for a decision that got none).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "account/device_crypto.h"
#include "messenger/base/engine_error.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/devices/device_sync.h"
#include "messenger/pipelines/devices/own_changes.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::own_devices {

inline constexpr std::chrono::seconds kOwnDeviceWait{10};

// A device a link check found suspicious: its id and key.
using Flagged = std::pair<std::uint32_t, std::string>;

// This device as the signer of the list.
Signer signer_of(const account::DeviceCrypto& crypto);

// Changes the list as this device at the service-corrected time `now_ms`, under the store
// lock. Not dry: stored with its message queued, then ownDevicesChanged is emitted; the
// caller marks the outbox due and sets its stash-replay and own-list-changed marks.
std::expected<v1::OwnDevices, EngineError> engine_change(Shared& shared,
                                                         const account::DeviceCrypto& crypto,
                                                         const Change& change, std::int64_t now_ms);

// Signs the stored list, a merge left unsigned, as this device with the next serial and
// sends it; a failure is also written to the account's diagnostic log.
std::expected<void, EngineError> resign_merged(Shared& shared, const account::DeviceCrypto& crypto);

// The key the service lists for one of the account's settled devices (none for this
// device or an unknown one).
using KeyOf = std::function<std::expected<std::optional<std::vector<std::uint8_t>>, EngineError>(
    std::uint32_t device_id)>;

// The person's decision on one of the account's devices: `accept` binds it, else it is
// removed and revoked. True when the list changed.
std::expected<bool, EngineError> engine_decide(const KeyOf& key_of, Shared& shared,
                                               const account::DeviceCrypto& crypto,
                                               std::uint32_t device_id, bool accept,
                                               std::span<const Flagged> flagged,
                                               std::int64_t now_ms);

// The engine's own-device commands (`EngineParts::own_devices_change` and
// `own_device_decide`): the change or the decision above, the engine's outbox, own-list and
// stash-replay marks when the list changed, and the answer on the command's reply. They
// touch only the store and the account's own record, so they run at once even inside a
// request wait and answer within the asker's bound. Without the layer's `own_device_key`
// the decision reads the account's own record as last saved.
std::expected<void, EngineError> change_command(Engine& engine, commands::OwnDevicesChange& c);
std::expected<void, EngineError> decide_command(Engine& engine, commands::OwnDeviceDecide& c,
                                                const OwnDeviceKeyFn& own_device_key);

}  // namespace orlind::messenger::own_devices
