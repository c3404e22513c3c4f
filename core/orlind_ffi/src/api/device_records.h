/*
 * Turns the service's answer about the account's devices into interface records: a failure goes on
 * as the converted error, a success becomes one record per listed device, in the same order.
 */
#pragma once

// The account's devices as the service lists them, as the interface records them.

#include <expected>
#include <vector>

#include "api/convert.h"
#include "messenger/facade/account_service.h"
#include "orlind_ffi_gen/wire_types.h"
#include "util/expected.h"

namespace orlind::ffi::api {

inline std::expected<std::vector<DeviceInfo>, MessengerError> device_infos(
    std::expected<std::vector<messenger::facade::ListedDevice>, messenger::MessengerError> in) {
  ORLIND_TRY_MAP(convert::error, std::move(in));
  std::vector<DeviceInfo> out;
  // An empty list is a success and answers an empty vector.
  out.reserve(in->size());
  for (auto& d : *in)
    out.push_back(DeviceInfo{.device_id = d.device_id,
                             .name = std::move(d.name),
                             .last_seen_ms = d.created_at_ms,
                             .current = d.current});
  return out;
}

}  // namespace orlind::ffi::api
