#pragma once

// The provision that comes with a phone's approval of a link waits in a process-wide slot
// for the first open of that account's messenger, which imports it.

#include <QString>
#include <optional>

#include "orlind_bridge_gen/records/link_provision.h"

namespace orlind::app {

// The slot of the last approved link's provision.
std::optional<bridge::LinkProvision>& pendingProvision();
// Takes the provision out of the slot when it belongs to `userId`; a provision of
// another account stays.
std::optional<bridge::LinkProvision> takePendingProvisionFor(const QString& userId);

}  // namespace orlind::app
