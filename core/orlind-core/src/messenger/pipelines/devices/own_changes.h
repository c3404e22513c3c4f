// Changing the signed own-device list: adding, removing and re-signing it as this device,
// and the person's decision on one of the account's devices. The store side lives here;
// the engine runs it on its thread and does the work after the commit (outbox due, the
// stash-replay and own-list-changed marks, ownDevicesChanged).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/ed25519.h"
#include "own_devices.pb.h"
#include "store/store.h"
#include "store/store_error.h"

namespace orlind::messenger::own_devices {

// This device as the signer of the list.
struct Signer {
  std::string user_id;
  std::uint32_t device_id = 0;
  std::string ed25519;  // 32 bytes
  std::function<crypto::Ed25519Signature(crypto::ByteView)> sign;
};

struct Change {
  std::optional<v1::OwnDevice> add;
  std::optional<std::string> remove;  // an Ed25519 key
  bool dry = false;
};

// The list after the change, signed with the next serial. Not dry: stored, and its message
// queued for the account's other devices, in one transaction. Fails with the store's
// decode error "own devices serial" at the largest serial and "too many own devices" past
// 32 devices; a failure changes nothing. The caller holds the store lock.
std::expected<v1::OwnDevices, store::StoreError> change(store::Store& db, const Signer& signer,
                                                        const Change& change, std::int64_t now_ms);

// The outbox item that carries the list to the account's other devices.
store::OutboxItem list_message(const std::string& own_user_id, const v1::OwnDevices& list);

// Binding a device: its key as the service lists it (none when unknown), whether a link
// check flagged it. False when there is nothing to do; else the list is changed.
std::expected<bool, store::StoreError> accept_device(store::Store& db, const Signer& signer,
                                                     std::uint32_t device_id,
                                                     const std::optional<std::string>& key,
                                                     bool flagged, std::int64_t now_ms);

// Dropping a device: removes and revokes its key (the service's, else the list's entry
// with this device id). False when no key is known.
std::expected<bool, store::StoreError> drop_device(store::Store& db, const Signer& signer,
                                                   std::uint32_t device_id,
                                                   const std::optional<std::string>& key,
                                                   std::int64_t now_ms);

// The own devices that may get copies of outgoing messages: none (no restriction) while the
// gate is off or on a bot account, else the bound keys, this device's first.
std::expected<std::optional<std::vector<std::string>>, store::StoreError> send_keys(
    store::Store& db, bool gate_on, bool bot_account, std::span<const std::uint8_t> own_key);

}  // namespace orlind::messenger::own_devices
