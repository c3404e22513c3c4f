#pragma once
// The network check's and the signed lists' core results in their interface
// records: counts saturated at 32 bits, versions clamped to the signed range.
#include "messenger/facade/service_checks.h"
#include "orlind_ffi_gen/wire_types.h"

namespace orlind::ffi::net_wire {

// The record's fourth field carries the download's byte count.
NetTargetResult target_result(const net::netcheck::TargetResult& r);
ServerList server_list(const net::endpoints::AcceptedServers& accepted);
ProbeList probe_list(net::netcheck::ProbeList list);

}  // namespace orlind::ffi::net_wire
