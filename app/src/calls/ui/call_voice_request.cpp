/*
 * Defines the provider whose factory makes a ChatVoiceRequest that starts with no peer.
 */
#include "calls/ui/call_voice_request.h"

namespace orlind::app::calls {

const Provider<ChatVoiceRequest> chatVoiceRequestProvider{
    "chatVoiceRequestProvider",
    [](ProviderScope&) { return std::make_unique<ChatVoiceRequest>(); }};

}  // namespace orlind::app::calls
