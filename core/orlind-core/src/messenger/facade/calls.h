// One-to-one call signals through an open messenger (call_signals.h).
#pragma once

#include <expected>
#include <string>

#include "calls.pb.h"
#include "messenger/messenger.h"

namespace orlind::messenger::facade {

// Checks the signal, queues it for the peer and tells the engine; nothing is queued on a
// failure.
std::expected<void, MessengerError> queue_call_signal(Messenger& m, const std::string& peer,
                                                      v1::CallSignal signal);

}  // namespace orlind::messenger::facade
