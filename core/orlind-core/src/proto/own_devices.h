// Well-formedness of the signed own-device list and the linking bodies' field rules.
#pragma once

#include <expected>
#include <string_view>

#include "linking.pb.h"
#include "own_devices.pb.h"
#include "proto/error.h"

namespace orlind::proto {

inline constexpr std::size_t kMaxOwnDevices = 32;
inline constexpr std::size_t kMaxRevokedKeys = 256;
inline constexpr std::size_t kMaxOwnDeviceNameBytes = 40;

// A list is taken only as a whole: format 1, at most 32 devices each with a 32-byte key and a
// name of at most 40 bytes, at most 256 revoked 32-byte keys, a 32-byte signer key.
std::expected<void, ProtoError> check_own_devices(const v1::OwnDevices& list);

v1::LinkApproveRequest build_link_approve(std::string_view link_id, std::string_view name,
                                          std::string_view sealed_provision);

// The writer of a provision always stamps version 1.
inline void stamp_link_provision(v1::LinkProvision& p) { p.set_version(1); }

}  // namespace orlind::proto
