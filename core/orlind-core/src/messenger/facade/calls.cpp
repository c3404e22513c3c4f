#include "messenger/facade/calls.h"

#include "messenger/call_signals.h"
#include "messenger/messenger_parts.h"

namespace orlind::messenger::facade {

std::expected<void, MessengerError> queue_call_signal(Messenger& m, const std::string& peer,
                                                      v1::CallSignal signal) {
  return messenger::queue_call_signal(MessengerParts::port(m), peer, std::move(signal));
}

}  // namespace orlind::messenger::facade
