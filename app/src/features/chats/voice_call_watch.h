#pragma once

// Tells the voice services when a call of this app holds the audio, so that a
// recording running when a call begins is stopped and its take kept.

namespace orlind::app {

class VoiceServices;
namespace calls {
class CallServices;
}

// Follows the call controller (and the one that replaces it with another
// account) for as long as both holders live.
void watchCallsForVoice(calls::CallServices& calls, VoiceServices& voice);

}  // namespace orlind::app
