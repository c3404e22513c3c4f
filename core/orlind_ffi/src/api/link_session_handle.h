#pragma once

// The object behind a LinkSession handle: the new device's link session, shared with the
// wait that may run on a pool thread while `cancel` comes from another.

#include <memory>
#include <optional>
#include <string>

#include "messenger/facade/linking.h"
#include "orlind_ffi_gen/wire_types.h"

namespace orlind::ffi::objects {

struct LinkSession {
  std::shared_ptr<messenger::facade::LinkSession> session;  // never null
};

}  // namespace orlind::ffi::objects

namespace orlind::ffi::api {

// Absent for absent, empty or white-space-only text; any other text unchanged.
std::optional<std::string> non_empty(std::optional<std::string> text);
// The core's linking failure as the interface's link error.
ffi::LinkError link_error(const messenger::facade::LinkFailure& error);

}  // namespace orlind::ffi::api
