#pragma once
// Ports for a shared record that a test or benchmark drives without a handle: every one does
// nothing, and the link class reads 0 (nothing measured). A caller that wants one of them to
// reach something sets that one before the record is made. Header-only: only programs that
// link the messenger include it.
#include <cstdint>

#include "messenger/base/shared.h"

namespace orlind::test_support {

inline messenger::Shared::Ports quiet_ports() {
  return {
      .transfer_wake = [] {},
      .link_class = [] { return std::uint8_t{0}; },
      .policy = [](const messenger::media::MediaPolicy&) {},
      .expiry_wake = [] {},
      .history = [](const messenger::history::Status&) {},
      .data_change = [](std::int64_t) {},
  };
}

}  // namespace orlind::test_support
