#pragma once

// The call's video: this side's camera opened and closed (with its permission and failures
// shown as notices), the peer told when the camera changes, and what the peer said of its own.

#include "calls/call_context.h"

namespace orlind::app::calls {

class CallVideoControl {
 public:
  explicit CallVideoControl(CallContext& c) : _c(c) {}

  CallVideoProfile videoProfile() const;
  void setCamera(bool on);
  void cameraBlocked();
  void openCamera(const CallP& c, std::function<void()> done = {});
  void closeCamera(const CallP& c, std::function<void()> done = {});
  void syncVideo(const CallP& c);
  void onPeerMedia(const CallP& c, bool camera);
  void onPeerVideoAnswer(const CallP& c, const CallSignalIn& s);

 private:

  CallContext& _c;
};

}  // namespace orlind::app::calls
