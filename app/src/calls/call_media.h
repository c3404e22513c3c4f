#pragma once

// The call's sound: the audio router started once per call, the output routes on offer, mute
// (from the screen or the system), the hold a phone call puts on it, and the microphone: asked
// for, attached to a listen-only call, and watched for silence.

#include "calls/call_context.h"

namespace orlind::app::calls {

class CallMedia {
 public:
  explicit CallMedia(CallContext& c) : _c(c) {}

  // Says on the call screen and in the start-up log which sound device the computer lacks.
  void checkAudioDevices(const CallP& c);
  void startAudio(const CallP& c, std::function<void()> done);
  // The routes on offer and the present one, as the router knows them.
  void showRoutes(const CallP& c);
  void selectAudioRoute(CallAudioRoute route);
  void toggleMute();
  void onSystemMute(bool muted);
  void onCellular(CellularState s);
  void applyHold(const CallP& c, bool held, bool tell = true);
  void sendHold(const CallP& c);
  void requestMic(std::function<void(MicPermission)> done);
  void offerMic(const CallP& c);
  void attachMic(const CallP& c);
  // The missing-microphone banner's action: asks for the microphone and puts it on the call.
  void allowMicrophone();
  void checkMicLevel(const CallP& c);

 private:

  CallContext& _c;
};

}  // namespace orlind::app::calls
