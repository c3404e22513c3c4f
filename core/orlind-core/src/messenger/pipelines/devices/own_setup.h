// The signed own-device list at messenger start. A profile that has never set it up
// (meta "own_devices_v1" absent) builds one from the account's own user record: this
// device first, then each other device the record knows as settled and announced, signed
// as this device. A profile that has one announces it again to the account's devices. The
// caller holds the store lock.
#pragma once

#include <cstdint>
#include <expected>

#include "messenger/pipelines/devices/own_changes.h"
#include "store/store.h"
#include "store/store_error.h"

namespace orlind::messenger::own_devices {

inline constexpr std::string_view kSetUpMarker = "own_devices_v1";

// True when an own-device list message was queued (the outbox is then due). The set-up is
// one transaction: a failure leaves neither a list nor the marker.
std::expected<bool, store::StoreError> set_up_at_start(store::Store& db, const Signer& signer,
                                                       std::int64_t now_ms);

}  // namespace orlind::messenger::own_devices
