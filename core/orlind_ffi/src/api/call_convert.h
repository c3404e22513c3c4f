#pragma once

// Call signals between the core's form and the interface records (calls.cpp).

#include <expected>
#include <string>

#include "calls.pb.h"
#include "messenger/event.h"
#include "orlind_ffi_gen/wire_types.h"
#include "proto/call_rules.h"

namespace orlind::ffi::api {

// The interface record of a received one-to-one signal; the signal's own fields stay empty
// when its bytes do not decode.
CallSignalIn call_signal_in(const messenger::CallSignalIn& in);
// The same for a group call's signal, which the core announces with its chat.
GroupCallSignalIn group_call_signal_in(const messenger::CallSignalIn& in, std::string chat_id);

// The core signal of an outgoing record; out-of-range enumeration values cannot reach here
// (the decoder refuses them).
v1::CallSignal call_signal_out(const wire::Bytes& call_id, const CallSignalOut& out);

}  // namespace orlind::ffi::api
