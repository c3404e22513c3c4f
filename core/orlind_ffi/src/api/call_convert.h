#pragma once

// Call signals between the facade's records and the interface records (calls.cpp).

#include <expected>
#include <string>

#include "messenger/facade/calls.h"
#include "orlind_ffi_gen/wire_types.h"

namespace orlind::ffi::api {

// The interface record of a received one-to-one signal; the signal's own fields stay empty
// when its bytes do not decode.
CallSignalIn call_signal_in(const messenger::CallSignalIn& in);
// The same for a group call's signal, which the core announces with its chat.
GroupCallSignalIn group_call_signal_in(const messenger::CallSignalIn& in, std::string chat_id);

// The facade's record of an outgoing signal; out-of-range enumeration values cannot reach
// here (the decoder refuses them).
messenger::facade::OutgoingCallSignal call_signal_out(const CallSignalOut& in);
messenger::facade::OutgoingGroupCallSignal group_call_signal_out(const GroupCallSignalOut& in);

}  // namespace orlind::ffi::api
